// The console on POSIX systems: raw reads and writes on standard input and
// output, and SIGINT as the break button. Reads are done here, not through
// stdio, so that a Ctrl-C can interrupt a blocked read and drop a half-typed
// line without leaving stale bytes in a stream buffer. Writes go through
// console_output_posix.cpp, and when both ends are a terminal, reading and
// writing go through console_terminal_posix.cpp.
#include "device/console.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <poll.h>
#include <unistd.h>

#include "device/console_lines.h"
#include "device/posix/console_output_posix.h"
#include "device/posix/console_terminal_posix.h"
#include "device/posix/files_posix.h"
#include "device/posix/signal_wait_posix.h"

// Whether the console is a terminal, found out at its first use.
enum ConsoleKind { CONSOLE_KIND_UNKNOWN, CONSOLE_KIND_PLAIN, CONSOLE_KIND_TERMINAL };
static ConsoleKind console_kind = CONSOLE_KIND_UNKNOWN;

static bool at_terminal() {
  if (console_kind == CONSOLE_KIND_UNKNOWN)
    console_kind = open_terminal_console() ? CONSOLE_KIND_TERMINAL : CONSOLE_KIND_PLAIN;
  return console_kind == CONSOLE_KIND_TERMINAL;
}

// Every handler keeps errno as it found it: the signal may come between a
// call that failed and the test of why.
struct KeptErrno {
  int value = errno;
  ~KeptErrno() { errno = value; }
};

static void on_interrupt(int) {
  KeptErrno kept;
  note_console_break();
  terminal_ctrl_c_echoed.store(true, std::memory_order_relaxed);
}

// SIGTERM and SIGHUP end the session as the end of the input does. The
// handler only notes it, so that the interpreter leaves by its usual way and
// the terminal is left as it was; a SAVE's new file, which that way would
// not remove, is removed here.
static void on_end(int) {
  KeptErrno kept;
  remove_unfinished_save();
  note_console_end();
}

// SIGALRM from the timer that cuts a stalled write short (console_output_posix.cpp):
// the interrupted write is all it is for.
static void on_write_timer(int) {}

// No SA_RESTART: the signal must end a write that waits for a slow reader
// as well as a wait for input, which is never restarted.
static void install_handler(int signal_number, void (*handler)(int)) {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;
  sigaction(signal_number, &action, nullptr);
}

void install_console_break() {
  install_handler(SIGINT, on_interrupt);
  install_handler(SIGTERM, on_end);
  install_handler(SIGHUP, on_end);
  install_handler(SIGALRM, on_write_timer);
  // A console or file that closes under us, or a file that reaches the size
  // limit, is reported by its write failing rather than ending the process
  // and the user's program with it.
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);
}

// Waits until standard input can be read. Returns false when a Ctrl-C came
// first, was already pending, or came together with the input: it has been
// taken. A failure other than a Ctrl-C is left to the read, which reports it.
static bool wait_for_input() {
  wait_for_console_input();
  return !take_console_break() && !console_end_requested();
}

ConsoleRead read_console_line(char* buffer, size_t capacity) {
  if (at_terminal()) return read_terminal_line(buffer, capacity);
  ConsoleInput& in = console_input;
  bool too_long = false;
  for (;;) {
    if (console_end_requested()) return CONSOLE_END_OF_INPUT;
    ConsoleRead result;
    if (next_console_line(buffer, capacity, &too_long, &result)) return result;
    if (!wait_for_input()) {
      // Ctrl-C at the prompt: the line being typed is gone, and so is the break.
      in.length = 0;
      too_long = false;
      // A terminal shows ^C where the line was; the next one starts afresh.
      if (isatty(STDIN_FILENO)) write_console("\n", 1);
      continue;
    }
    ssize_t got = read(STDIN_FILENO, in.bytes + in.length, sizeof in.bytes - in.length);
    if (got > 0) {
      in.length += size_t(got);
    } else if (got < 0 && errno == EINTR) {
      // A Ctrl-C after the wait: the next wait takes it.
    } else {
      // The end of the input, or a failure that nothing can come after.
      in.ended = true;
    }
  }
}

bool console_input_at_end() {
  // A terminal's end is typed, and only a read at the prompt may take it.
  if (isatty(STDIN_FILENO) || at_terminal()) return false;
  ConsoleInput& in = console_input;
  if (!in.ended && in.length < sizeof in.bytes) {
    pollfd input = {STDIN_FILENO, POLLIN, 0};
    if (poll(&input, 1, 0) == 1 && (input.revents & (POLLIN | POLLHUP | POLLERR))) {
      ssize_t got = read(STDIN_FILENO, in.bytes + in.length, sizeof in.bytes - in.length);
      if (got > 0) in.length += size_t(got);
      else if (got == 0 || (errno != EINTR && errno != EAGAIN)) in.ended = true;
    }
  }
  return in.ended && in.length == 0;
}

void send_console_text(const char* text, size_t length) {
  if (!at_terminal()) {
    write_console_bytes(text, length);
    return;
  }
  // "Break in 20" on a line of its own, not after the terminal's ^C.
  if (terminal_ctrl_c_echoed.exchange(false, std::memory_order_relaxed)) write_console_bytes("\n", 1);
  write_terminal(text, length);
}

const char* console_file_name(const char* name, char* out, size_t size) {
  return at_terminal() ? terminal_file_name(name, out, size) : name;
}
