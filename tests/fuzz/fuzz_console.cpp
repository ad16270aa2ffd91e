// The console of the fuzz build: the fuzz input stands for standard input,
// read into the consoles' shared line splitter, and output goes nowhere. So
// the interpreter sees exactly what a piped script would give it. A typed
// line may carry a Ctrl-C: BREAK_MARKER and a count byte, taken out of the
// line, make the key pad press Ctrl-C that many break tests or file calls
// later (fuzz_keypad_arm_ctrl_c), in the middle of a loop, a wait, a SAVE
// or a LOAD. With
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

// Stands for a Ctrl-C in a typed line; the byte after it counts the tests
// until it is pressed, and at the end of the line it is pressed at the next.
// Unlike the file separator it may come in any line.
constexpr char BREAK_MARKER = '\x1E';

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

// Takes the first break marker and its count out of the line in [buffer]
// and arms the key pad's Ctrl-C with it.
static void take_break_marker(char* buffer) {
  char* marker = std::strchr(buffer, BREAK_MARKER);
  if (marker == nullptr) return;
  size_t taken = marker[1] != '\0' ? 2 : 1;
  fuzz_keypad_arm_ctrl_c(uint8_t(marker[taken - 1]));
  std::memmove(marker, marker + taken, std::strlen(marker + taken) + 1);
}

ConsoleRead read_console_line(char* buffer, size_t capacity) {
  // As on every console, a Ctrl-C still pending when the read begins to wait
  // is taken by it, and stops no typed line.
  take_console_break();
  fuzz_keypad_new_line();
  bool too_long = false;
  ConsoleRead result;
  while (!next_console_line(buffer, capacity, &too_long, &result)) read_more_input();
  if (result == CONSOLE_LINE) take_break_marker(buffer);
  if (echo && result == CONSOLE_LINE) std::fprintf(stderr, "> %s\n", buffer);
  return result;
}

void send_console_text(const char* text, size_t length) {
  if (echo) std::fwrite(text, 1, length, stderr);
}

// Not a terminal: names are used as they are.
const char* console_file_name(const char* name, char*, size_t) { return name; }

void install_console_break() {}

// The fuzz input's waits end by the Ctrl-C it asks for.
bool console_input_at_end() { return false; }
