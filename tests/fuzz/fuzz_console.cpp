// The console of the fuzz build: lines come from the fuzz input in memory and
// output goes nowhere. Lines are cut the way the console cuts a piped script
// (LF or CR LF, too long means dropped whole), so that the interpreter sees
// exactly what such a script would give it. With KIPLO_FUZZ_ECHO set, the
// output goes to standard error, to read what a crashing input did.
#include "device/console.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tests/fuzz/fuzz_devices.h"

static const bool echo = std::getenv("KIPLO_FUZZ_ECHO") != nullptr;

// The part of the input not yet handed out.
static const uint8_t* input_next = nullptr;
static const uint8_t* input_end = nullptr;

void fuzz_console_begin(const uint8_t* text, size_t size) {
  input_next = text;
  input_end = text + size;
  take_console_break();
}

ConsoleRead read_console_line(char* buffer, size_t capacity) {
  if (input_next == input_end) return CONSOLE_END_OF_INPUT;
  fuzz_keypad_new_line();
  const uint8_t* newline =
      static_cast<const uint8_t*>(std::memchr(input_next, '\n', size_t(input_end - input_next)));
  const uint8_t* line_end = newline ? newline : input_end;
  size_t length = size_t(line_end - input_next);
  if (length > 0 && line_end[-1] == '\r') length--;
  const uint8_t* line = input_next;
  input_next = newline ? newline + 1 : input_end;
  if (length >= capacity) return CONSOLE_LINE_TOO_LONG;
  std::memcpy(buffer, line, length);
  buffer[length] = '\0';
  if (echo) std::fprintf(stderr, "> %s\n", buffer);
  return CONSOLE_LINE;
}

void write_console(const char* text, size_t length) {
  if (echo) std::fwrite(text, 1, length, stderr);
}

// Not a terminal: names are used as they are.
const char* console_file_name(const char* name, char*, size_t) { return name; }

void install_console_break() {}
