// Splitting the console's input into lines, for both platforms' consoles.
#include "device/console_lines.h"

#include <cstring>

ConsoleInput console_input;

// Takes the first line of console_input, if a whole one is there. A line
// that is longer than [capacity] allows is still consumed to its line end.
static bool take_line(char* buffer, size_t capacity, bool* too_long, bool* holds_nul) {
  ConsoleInput& in = console_input;
  char* newline = static_cast<char*>(std::memchr(in.bytes, '\n', in.length));
  size_t line_length = newline ? size_t(newline - in.bytes) : in.length;
  if (!newline && !in.ended) {
    if (in.length < sizeof in.bytes) return false;
    // A line longer than the buffer: drop what we have and remember it.
    *too_long = true;
    in.length = 0;
    return false;
  }
  size_t consumed = newline ? line_length + 1 : line_length;
  if (line_length > 0 && in.bytes[line_length - 1] == '\r') line_length--;
  if (line_length >= capacity) {
    *too_long = true;
  } else if (std::memchr(in.bytes, '\0', line_length) != nullptr) {
    *holds_nul = true;
  } else if (!*too_long) {
    std::memcpy(buffer, in.bytes, line_length);
    buffer[line_length] = '\0';
  }
  std::memmove(in.bytes, in.bytes + consumed, in.length - consumed);
  in.length -= consumed;
  return true;
}

bool next_console_line(char* buffer, size_t capacity, bool* too_long, ConsoleRead* result) {
  if (console_input.length == 0 && !console_input.ended) return false;
  if (console_input.length == 0) {
    *result = CONSOLE_END_OF_INPUT;
    return true;
  }
  bool holds_nul = false;
  if (!take_line(buffer, capacity, too_long, &holds_nul)) return false;
  *result = *too_long ? CONSOLE_LINE_TOO_LONG : holds_nul ? CONSOLE_LINE_WITH_NUL : CONSOLE_LINE;
  return true;
}
