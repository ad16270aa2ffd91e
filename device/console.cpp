// The platform-free half of the console: the output buffer in front of each
// platform's writer, and a Ctrl-C as a bit of the break hint, noted here by
// each platform's handler and taken here.
#include "device/console.h"

#include <cstring>

#include "device/break_hint.h"

// ---------------------------------------------------------------------------
// Output

// Text written but not yet sent. A listed line is at most a few hundred
// bytes, so a line nearly always goes out whole; a longer one goes out in
// pieces of this size. Used by the main thread only.
struct ConsoleOutput {
  char bytes[1024];
  size_t length;  // bytes kept so far
};

static ConsoleOutput console_output;

void flush_console() {
  size_t length = console_output.length;
  if (length == 0) return;
  // Emptied first, so that whatever the writer itself writes starts afresh.
  console_output.length = 0;
  send_console_text(console_output.bytes, length);
}

void write_console(const char* text, size_t length) {
  bool line_end = std::memchr(text, '\n', length) != nullptr;
  while (length > 0) {
    size_t room = sizeof console_output.bytes - console_output.length;
    size_t part = length < room ? length : room;
    std::memcpy(console_output.bytes + console_output.length, text, part);
    console_output.length += part;
    text += part;
    length -= part;
    if (console_output.length == sizeof console_output.bytes) flush_console();
  }
  if (line_end) flush_console();
}

// ---------------------------------------------------------------------------
// Ctrl-C

void note_console_break() { break_hint.fetch_or(BREAK_HINT_CONSOLE, std::memory_order_relaxed); }

bool console_break_pending() {
  return (break_hint.load(std::memory_order_relaxed) & BREAK_HINT_CONSOLE) != 0;
}

void note_console_end() { break_hint.fetch_or(BREAK_HINT_END, std::memory_order_relaxed); }

bool console_end_requested() { return (break_hint.load(std::memory_order_relaxed) & BREAK_HINT_END) != 0; }

bool take_console_break() {
  uint8_t before = break_hint.fetch_and(uint8_t(~BREAK_HINT_CONSOLE), std::memory_order_relaxed);
  return (before & BREAK_HINT_CONSOLE) != 0;
}
