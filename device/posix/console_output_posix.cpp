// Standard output written as it is, beneath both the plain console
// (console_posix.cpp) and the terminal's (console_terminal_posix.cpp): a
// write waits for a slow reader, on a pipe left non-blocking too, until the
// session is to end (SIGTERM, SIGHUP); then a reader that has stopped
// reading is given up on.
#include "device/posix/console_output_posix.h"

#include <cerrno>
#include <sys/time.h>
#include <unistd.h>

#include "device/console.h"
#include "device/posix/signal_wait_posix.h"

std::atomic<bool> terminal_ctrl_c_echoed{false};

// Once the session is to end, how long a console write may go without
// taking a byte before it gives up: a reader that has stopped reading must
// not keep the process alive. Until then a write waits as long as it takes.
constexpr long OUTPUT_END_LIMIT_MS = 2000;

// While the session ends, a timer interrupts a write that blocks this often,
// so that the write can tell when the limit has passed.
constexpr long OUTPUT_END_CHECK_MS = 100;

// Set when a write has given up: nothing more is written, and nothing waits.
static bool console_output_lost = false;

// Starts the timer that interrupts a blocked write, or stops it.
static void time_blocked_write(bool on) {
  timeval every{0, on ? OUTPUT_END_CHECK_MS * 1000 : 0};
  itimerval timer{every, every};
  setitimer(ITIMER_REAL, &timer, nullptr);
}

// A blocking descriptor blocks, and a non-blocking one that the parent left
// so is waited on.
void write_console_bytes(const char* text, size_t length) {
  int64_t stalled_since = -1;  // once the session is to end: since when nothing was taken
  while (length > 0 && !console_output_lost) {
    bool ending = console_end_requested();
    long left = -1;  // how long this write may still wait, once the session is to end
    if (ending) {
      int64_t now = monotonic_microseconds();
      if (stalled_since < 0) stalled_since = now;
      left = OUTPUT_END_LIMIT_MS - long((now - stalled_since) / 1000);
      if (left <= 0) {
        console_output_lost = true;
        return;
      }
      time_blocked_write(true);
    }
    ssize_t written = write(STDOUT_FILENO, text, length);
    int error = errno;
    if (ending) time_blocked_write(false);
    if (written > 0) {
      text += written;
      length -= size_t(written);
      stalled_since = -1;
    } else if (written < 0 && (error == EAGAIN || error == EWOULDBLOCK)) {
      wait_for_console_output(left);
    } else if (written == 0 || error != EINTR) {
      return;  // a closed console has nobody left to tell
    }
  }
}
