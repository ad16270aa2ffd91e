// The console of the fuzz build: the fuzz input stands for standard input,
// read into the consoles' shared line splitter, and output goes nowhere. So
// the interpreter sees exactly what a piped script would give it. With
// KIPLO_FUZZ_ECHO set, the session goes to standard error, to read what a
// crashing input did.
#include "device/console.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "device/console_lines.h"
#include "tests/fuzz/fuzz_devices.h"

static const bool echo = std::getenv("KIPLO_FUZZ_ECHO") != nullptr;

// The part of the input not yet read.
static const uint8_t* input_next = nullptr;
static const uint8_t* input_end = nullptr;

void fuzz_console_begin(const uint8_t* text, size_t size) {
  input_next = text;
  input_end = text + size;
  console_input.length = 0;
  console_input.ended = false;
  take_console_break();
}

// What one read of standard input would bring: as much as fits.
static void read_more_input() {
  ConsoleInput& in = console_input;
  size_t count = std::min(sizeof in.bytes - in.length, size_t(input_end - input_next));
  std::memcpy(in.bytes + in.length, input_next, count);
  in.length += count;
  input_next += count;
  if (input_next == input_end) in.ended = true;
}

ConsoleRead read_console_line(char* buffer, size_t capacity) {
  fuzz_keypad_new_line();
  bool too_long = false;
  ConsoleRead result;
  while (!next_console_line(buffer, capacity, &too_long, &result)) read_more_input();
  if (echo && result == CONSOLE_LINE) std::fprintf(stderr, "> %s\n", buffer);
  return result;
}

void send_console_text(const char* text, size_t length) {
  if (echo) std::fwrite(text, 1, length, stderr);
}

// Not a terminal: names are used as they are.
const char* console_file_name(const char* name, char*, size_t) { return name; }

void install_console_break() {}
