// What both halves of the POSIX console write through: standard output as
// it is, and the note of a ^C that the terminal echoed into it. It sits
// beneath console_posix.cpp and console_terminal_posix.cpp, which both use it.
#pragma once
#include <atomic>
#include <cstddef>

// Set by every Ctrl-C (console_posix.cpp). While a program runs, the terminal
// itself echoes ^C where the cursor stands, so the next output at a terminal
// starts a new line first; the line editor, which shows its own ^C and new
// line, clears it.
extern std::atomic<bool> terminal_ctrl_c_echoed;

// Writes [length] bytes to standard output as they are, waiting for the
// reader whenever it takes no more. Once the session is to end, a reader
// that takes nothing for two seconds is given up on, and nothing more is
// written.
void write_console_bytes(const char* text, size_t length);
