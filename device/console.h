// The console: the terminal the user types lines into and where the prompt,
// messages, listings and DEBUG output appear. It also turns Ctrl-C into a
// break request, since with no window there is no other break button. The
// platform reads and writes it (read_console_line, send_console_text and the
// rest of the console's part of platform.h); the buffer in front of the
// writer and the break notes are here, in console.cpp.
#pragma once
#include <cstddef>

#include "device/platform.h"

// Lines of history the line editor keeps, in the session and after it: at a
// terminal in a history file, in the page in the browser's storage.
constexpr int CONSOLE_HISTORY_LINES = 1000;

// Writes [length] bytes to the console. They are kept until a line end, a
// full buffer or flush_console, so that a listing costs one system call a
// line rather than one an item: output without a line end shows only once
// something flushes it.
void write_console(const char* text, size_t length);

// Sends out what write_console keeps, through send_console_text. Called
// before every console read, every wait for a button and every sleep, at the
// end of each DEBUG statement and at exit, so that no output is shown late or
// out of order with what the user types. Not for a signal handler.
void flush_console();

// Room for a file name converted for the file system (console_file_name):
// every byte of a 255-byte name may become three bytes of UTF-8.
constexpr size_t CONSOLE_FILE_NAME_SIZE = 3 * 255 + 1;

// ---------------------------------------------------------------------------
// Ctrl-C and the end of the session
//
// A Ctrl-C sets BREAK_HINT_CONSOLE in the break hint (break_hint.h) until
// something takes it: the break test, a console read, or a wait for a button
// that no window can deliver. Presses before it is taken are one.

// Notes a Ctrl-C; each platform's handler calls it, from a signal handler or
// a thread of its own, and it is safe there.
void note_console_break();

// True while a Ctrl-C waits to be taken; it stays pending.
bool console_break_pending();

// Takes a pending Ctrl-C: clears it and returns whether there was one. Each
// Ctrl-C is taken exactly once, by whatever it stops or interrupts.
bool take_console_break();

// The end of the session, asked for from outside (POSIX: SIGTERM or SIGHUP):
// the console read ends as at the end of the input, and the break button
// reads as down, so that a running program or a wait stops and the
// interpreter leaves as EXIT does. Safe in a signal handler.
void note_console_end();

// True once the end of the session has been asked for; it stays so.
bool console_end_requested();
