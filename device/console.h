// The console: the terminal the user types lines into and where the prompt,
// messages, listings and DEBUG output appear. It also turns Ctrl-C into a
// break request, since with no window there is no other break button.
#pragma once
#include <cstddef>

enum ConsoleRead {
  CONSOLE_LINE,          // a whole line was read, its line end removed
  CONSOLE_LINE_TOO_LONG, // the line did not fit; it was read to its end and dropped
  CONSOLE_END_OF_INPUT,  // nothing more will ever come
};

// Reads one line into [buffer] of [capacity] bytes, NUL-ended, dropping its
// LF or CR LF. A Ctrl-C while the line is being typed discards what was typed
// so far and the read goes on with a new line, on a terminal or console and on
// a pipe alike (POSIX: the signal interrupts the read; Windows: the read is
// made by a reader thread, and the wait for it ends at the Ctrl-C). On a
// Windows console a line that starts with Ctrl-Z ends the input.
ConsoleRead read_console_line(char* buffer, size_t capacity);

// Writes [length] bytes to the console at once, unbuffered. POSIX writes them
// untranslated; Windows writes standard output as a text stream, each "\n" as
// CR LF.
void write_console(const char* text, size_t length);

// Installs the Ctrl-C handler (on Windows for Ctrl-Break too, and with the
// console switched to code page 932 until exit); called once at start-up.
void install_console_break();

// A Ctrl-C sets BREAK_HINT_CONSOLE in the key pad's break hint (keypad.h)
// until the break test takes it.

// Clears a pending Ctrl-C. The break test calls it once it has seen the break
// bit, so that one Ctrl-C stops a program exactly once.
void take_console_break();

// True after a second Ctrl-C arrived while the first was still pending: the
// user wants out of a program that cannot take the break (one blocked in a
// wait for a button that no window can deliver).
bool console_quit_requested();
