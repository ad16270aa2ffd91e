// The console's waiting input: bytes read from standard input stay here until
// a whole line is there, and both platforms' consoles hand lines out of it
// the same way. A read takes what the pipe or console has, which may be
// several lines at once.
#pragma once
#include <cstddef>

#include "device/console.h"

struct ConsoleInput {
  char bytes[4096];  // read but not yet handed out; a longer line is dropped whole
  size_t length;     // how many bytes wait
  bool ended;        // nothing will come after them
};

extern ConsoleInput console_input;

// Hands out the next line of console_input into [buffer] of [capacity] bytes,
// or the end of the input, and returns true with [result] set; returns false
// when more must be read first. [too_long] belongs to the caller's read and
// starts false: it remembers that the line being read has overflowed.
bool next_console_line(char* buffer, size_t capacity, bool* too_long, ConsoleRead* result);
