// The console on POSIX systems: raw reads and writes on standard input and
// output, and SIGINT as the break button. Reads are done here, not through
// stdio, so that a Ctrl-C can interrupt a blocked read and drop a half-typed
// line without leaving stale bytes in a stream buffer. When both are a
// terminal, reading and writing go through console_terminal_posix.cpp.
#include "device/console.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/select.h>
#include <unistd.h>

#include "device/console_terminal.h"
#include "device/keypad.h"

// Bytes read from standard input but not yet handed out as lines. Reads take
// what the pipe or terminal has, which may be several lines at once.
static char pending[4096];
static size_t pending_length = 0;
static bool input_ended = false;

// Whether the console is a terminal, found out at its first use.
enum ConsoleKind { CONSOLE_KIND_UNKNOWN, CONSOLE_KIND_PLAIN, CONSOLE_KIND_TERMINAL };
static ConsoleKind console_kind = CONSOLE_KIND_UNKNOWN;

static bool at_terminal() {
  if (console_kind == CONSOLE_KIND_UNKNOWN)
    console_kind = open_terminal_console() ? CONSOLE_KIND_TERMINAL : CONSOLE_KIND_PLAIN;
  return console_kind == CONSOLE_KIND_TERMINAL;
}

static void on_interrupt(int) { break_hint.fetch_or(BREAK_HINT_CONSOLE, std::memory_order_relaxed); }

void install_console_break() {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = on_interrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a Ctrl-C must end a blocked read
  sigaction(SIGINT, &action, nullptr);
  // A console or file that closes under us, or a file that reaches the size
  // limit, is reported by its write failing rather than ending the process
  // and the user's program with it.
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);
}

// Waits until standard input can be read. Returns false when a Ctrl-C came
// first, or was already pending: it has been taken. SIGINT is held back from
// the test of the pending Ctrl-C until pselect waits, so that a Ctrl-C
// arriving in between still ends the wait instead of being left pending, and
// one that came together with the input is delivered when it is let through
// again, and taken too.
static bool wait_for_input() {
  sigset_t interrupt, previous;
  sigemptyset(&interrupt);
  sigaddset(&interrupt, SIGINT);
  sigprocmask(SIG_BLOCK, &interrupt, &previous);
  bool taken = take_console_break();
  if (!taken) {
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(STDIN_FILENO, &readable);
    // A failure other than a Ctrl-C is left to the read, which reports it.
    pselect(STDIN_FILENO + 1, &readable, nullptr, nullptr, nullptr, &previous);
  }
  sigprocmask(SIG_SETMASK, &previous, nullptr);
  bool came_late = take_console_break();
  return !taken && !came_late;
}

// Hands out the first line of [pending], if a whole one is there. A line that
// is longer than [capacity] allows is still consumed to its line end.
static bool take_line(char* buffer, size_t capacity, size_t* length, bool* too_long,
                      bool* holds_nul) {
  char* newline = static_cast<char*>(std::memchr(pending, '\n', pending_length));
  size_t line_length = newline ? size_t(newline - pending) : pending_length;
  if (!newline && !input_ended) {
    if (pending_length < sizeof pending) return false;
    // A line longer than our read buffer: drop what we have and remember it.
    *too_long = true;
    pending_length = 0;
    return false;
  }
  size_t consumed = newline ? line_length + 1 : line_length;
  if (line_length > 0 && pending[line_length - 1] == '\r') line_length--;
  if (line_length >= capacity) {
    *too_long = true;
  } else if (std::memchr(pending, '\0', line_length) != nullptr) {
    *holds_nul = true;
  } else if (!*too_long) {
    std::memcpy(buffer, pending, line_length);
    buffer[line_length] = '\0';
  }
  *length = line_length;
  std::memmove(pending, pending + consumed, pending_length - consumed);
  pending_length -= consumed;
  return true;
}

ConsoleRead read_console_line(char* buffer, size_t capacity) {
  if (at_terminal()) return read_terminal_line(buffer, capacity);
  bool too_long = false;
  for (;;) {
    size_t length = 0;
    if (pending_length > 0 || input_ended) {
      if (pending_length == 0 && input_ended) return CONSOLE_END_OF_INPUT;
      bool holds_nul = false;
      if (take_line(buffer, capacity, &length, &too_long, &holds_nul)) {
        if (too_long) return CONSOLE_LINE_TOO_LONG;
        return holds_nul ? CONSOLE_LINE_WITH_NUL : CONSOLE_LINE;
      }
    }
    if (!wait_for_input()) {
      // Ctrl-C at the prompt: the line being typed is gone, and so is the break.
      pending_length = 0;
      too_long = false;
      // A terminal shows ^C where the line was; the next one starts afresh.
      if (isatty(STDIN_FILENO)) write_console("\n", 1);
      continue;
    }
    ssize_t got = read(STDIN_FILENO, pending + pending_length, sizeof pending - pending_length);
    if (got > 0) {
      pending_length += size_t(got);
    } else if (got == 0) {
      input_ended = true;
      if (pending_length == 0) return CONSOLE_END_OF_INPUT;
    } else if (errno == EINTR) {
      // A Ctrl-C after the wait: the next wait takes it.
    } else {
      input_ended = true;
      if (pending_length == 0) return CONSOLE_END_OF_INPUT;
    }
  }
}

void write_console(const char* text, size_t length) {
  if (at_terminal())
    write_terminal(text, length);
  else
    write_console_bytes(text, length);
}

const char* console_file_name(const char* name, char* out, size_t size) {
  return at_terminal() ? terminal_file_name(name, out, size) : name;
}

void write_console_bytes(const char* text, size_t length) {
  while (length > 0) {
    ssize_t written = write(STDOUT_FILENO, text, length);
    if (written < 0) {
      if (errno == EINTR) continue;
      return;  // a closed console has nobody left to tell
    }
    text += written;
    length -= size_t(written);
  }
}
