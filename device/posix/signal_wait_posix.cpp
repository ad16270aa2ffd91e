// The waits that the console's signals end. SIGINT, SIGTERM and SIGHUP are
// held back from the test of a pending Ctrl-C or end until ppoll waits, so
// that one arriving in between still ends the wait instead of being left
// pending until the next key, the next room in a pipe or the end of a pause.
#include "device/posix/signal_wait_posix.h"

#include <cerrno>
#include <csignal>
#include <ctime>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include "device/console.h"

static bool break_or_end_pending() { return console_break_pending() || console_end_requested(); }
static bool nothing_pending() { return false; }

// Polls [descriptor] for [events] (nothing when it is negative) for at most
// [milliseconds] (no limit when negative), unless [pending] holds first.
// Returns what ppoll does; -1 with errno EINTR when [pending] held.
static int poll_unless(int descriptor, short events, long milliseconds, bool (*pending)()) {
  sigset_t interrupt, previous;
  sigemptyset(&interrupt);
  sigaddset(&interrupt, SIGINT);
  sigaddset(&interrupt, SIGTERM);
  sigaddset(&interrupt, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &interrupt, &previous);
  int result = -1;
  if (pending()) {
    errno = EINTR;
  } else {
    struct pollfd watched = {descriptor, events, 0};
    timespec limit{milliseconds / 1000, (milliseconds % 1000) * 1000000L};
    result = ppoll(&watched, descriptor >= 0 ? 1 : 0, milliseconds >= 0 ? &limit : nullptr, &previous);
  }
  // A signal that came together with the event is delivered here, and
  // stays pending for the caller.
  int error = errno;
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  errno = error;
  return result;
}

bool wait_for_console_input() { return poll_unless(STDIN_FILENO, POLLIN, -1, break_or_end_pending) >= 0; }

void wait_for_console_output(long milliseconds) {
  // Without a limit the end of the session ends the wait; the caller then
  // waits again with one.
  poll_unless(STDOUT_FILENO, POLLOUT, milliseconds, milliseconds < 0 ? console_end_requested : nothing_pending);
}

bool wait_unless_ending(long milliseconds) {
  poll_unless(-1, 0, milliseconds, console_end_requested);
  return !console_end_requested();
}

int64_t monotonic_microseconds() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return int64_t(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}
