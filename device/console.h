// The console: the terminal the user types lines into and where the prompt,
// messages, listings and DEBUG output appear. It also turns Ctrl-C into a
// break request, since with no window there is no other break button.
#pragma once
#include <cstddef>

enum ConsoleRead {
  CONSOLE_LINE,                // a whole line was read, its line end removed
  CONSOLE_LINE_TOO_LONG,       // the line did not fit; it was read to its end and dropped
  CONSOLE_LINE_UNCONVERTIBLE,  // typed at a UTF-8 terminal, it held what code page 932 cannot
  CONSOLE_LINE_WITH_NUL,       // the line held a NUL byte, which no line can carry; dropped
  CONSOLE_END_OF_INPUT,        // nothing more will ever come
};

// Reads one line into [buffer] of [capacity] bytes, NUL-ended, dropping its
// LF or CR LF. A Ctrl-C while the read waits, or one still pending when it
// begins to wait, is taken here: it discards what was typed of the line so
// far and the read goes on with a new line, so no Ctrl-C that arrived
// between statements can stop the next typed line. At a terminal the line is
// edited before it is handed out, and at a UTF-8 terminal it is handed out
// converted to code page 932, the program's own encoding. POSIX: the signal
// interrupts the read. Windows: the read is made by a reader thread, and the
// wait for it ends at the Ctrl-C, on a console and a pipe alike; a console
// is read in UTF-16 and the line converted to code page 932, and a console
// line that starts with Ctrl-Z ends the input. Browser: the read pauses the
// interpreter until the page hands over a line, and the page drops the line
// a Ctrl-C cut short.
ConsoleRead read_console_line(char* buffer, size_t capacity);

// Lines of history the line editor keeps, in the session and after it: at a
// terminal in a history file, in the page in the browser's storage.
constexpr int CONSOLE_HISTORY_LINES = 1000;

// Writes [length] bytes to the console. They are kept (console.cpp) until
// a line end, a full buffer or flush_console, so that a listing costs one
// system call a line rather than one an item.
void write_console(const char* text, size_t length);

// Sends out what write_console keeps. Called before every console read,
// every wait for a button and every sleep, at the end of each DEBUG
// statement and at exit, so that no output is shown late or out of order
// with what the user types. Not for a signal handler.
void flush_console();

// Each platform's writer behind the buffer: writes [length] bytes at once.
// They go out as they are, except at a UTF-8 terminal, where the code page
// 932 text is converted to UTF-8, and at a Windows console, which is written
// in UTF-16; on Windows standard output is a text stream, and each "\n" goes
// out as CR LF.
void send_console_text(const char* text, size_t length);

// Room for a file name converted for the file system: every byte of a
// 255-byte name may become three bytes of UTF-8.
constexpr size_t CONSOLE_FILE_NAME_SIZE = 3 * 255 + 1;

// The name to open for the program's code page 932 file name [name]: at a
// UTF-8 terminal the name converted into [out] of [size] bytes, so that the
// user's file tools show it as it was typed; otherwise, or when it does not
// convert, [name] itself.
const char* console_file_name(const char* name, char* out, size_t size);

// Installs the Ctrl-C handler (on Windows for Ctrl-Break too, even when the
// process inherited the ignoring of Ctrl-C); called once at start-up.
void install_console_break();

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

// True when nothing more will ever be read from the console: its input is
// not a terminal, has ended, and every line of it has been read. It does not
// wait: it may read what the input has ready, which the next
// read_console_line hands out. A wait for a button that no window can answer
// asks it (keypad.cpp). POSIX: a pipe or a file. Windows and the page: false,
// since there a window always takes the buttons.
bool console_input_at_end();
