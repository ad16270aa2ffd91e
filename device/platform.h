// The platform contract: every function that a platform defines, and nothing
// else. A platform is a folder of device/ whose files define them all, with
// the platform-free halves of device/ around it; the interpreter and those
// halves reach the system only through these. The smallest complete one is
// the fuzz target's, in three short files of tests/fuzz (fuzz_console.cpp,
// fuzz_keypad.cpp, fuzz_screen_window.cpp) and POSIX's files_posix.cpp.
// What a platform may call in return: platform_support.h, console.h (the
// break notes) and console_lines.h (lines out of bytes read).
//
// Nothing here may be on the hot path's way unless it says it is cheap: the
// break test reaches held_buttons_now only while the break hint is set.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

// ---------------------------------------------------------------------------
// The window (screen_window.h), on a thread of its own where the system has one

// Starts the window's thread and returns at once, without waiting for the
// window; the cells (window_cells) stay the program's with no window at all.
void start_screen_window();

// Removes the window and waits, within WINDOW_THREAD_EXIT_LIMIT_MS, until its
// thread has let go of the window system; called once, at exit.
void destroy_screen_window();

// Makes the window paint window_cells soon. Called on the main thread only
// when repaint_requested was clear; safe before the window exists; never
// blocks.
void wake_window_thread();

// True while a window is up or still on its way; false when none can ever
// take a typed button (no display, or the window failed or was lost).
bool screen_window_possible();

// ---------------------------------------------------------------------------
// The key pad (keypad.h)

// The bits of the buttons whose keys are held now, BUTTON_BREAK included but
// not a Ctrl-C. Never blocks, and is cheap: while the break key is held the
// break test asks it before every statement. The key's going down and up is
// told to note_break_key, which keeps the break hint.
uint16_t held_buttons_now();

// ---------------------------------------------------------------------------
// The clock (timing.h)

// Milliseconds since the system started, or at least since before the
// program did, divided by 10 and wrapping as a 32-bit millisecond count
// does. Never blocks, and is cheap.
uint32_t tick_count();

// Blocks for [milliseconds]. A Ctrl-C does not cut it short but stays
// pending for the break test after it; the end of the session
// (console_end_requested), where a platform has one, ends it at once.
void sleep_milliseconds(long milliseconds);

// ---------------------------------------------------------------------------
// The console (console.h)

enum ConsoleRead {
  CONSOLE_LINE,                // a whole line was read, its line end removed
  CONSOLE_LINE_TOO_LONG,       // the line did not fit; it was read to its end and dropped
  CONSOLE_LINE_UNCONVERTIBLE,  // typed at a UTF-8 terminal, it held what code page 932 cannot
  CONSOLE_LINE_WITH_NUL,       // the line held a NUL byte, which no line can carry; dropped
  CONSOLE_END_OF_INPUT,        // nothing more will ever come
};

// Reads one line into [buffer] of [capacity] bytes, NUL-ended, dropping its
// LF or CR LF, in code page 932; blocks until one is there. A Ctrl-C while it
// waits, or one pending when it begins, is taken (take_console_break): what
// was typed of the line is dropped and the read goes on with a new one. The
// end of the session, where a platform has one, ends it as the end of the
// input does. console_lines.h splits what a read brought into lines.
ConsoleRead read_console_line(char* buffer, size_t capacity);

// Writes [length] bytes of code page 932 text at once, behind the buffer
// that write_console keeps; it may wait for a slow reader, but gives up
// once the session is to end.
void send_console_text(const char* text, size_t length);

// Installs whatever turns a Ctrl-C into note_console_break and a request
// from outside to end into note_console_end, and keeps a write that fails
// (to a closed console, or to a file past its size limit) from ending the
// process: it must fail, for SAVE to say so. Called once at start-up.
void install_console_break();

// True when nothing more will ever be read: the input is no terminal, has
// ended, and every line of it has been handed out. A wait for a button with
// no window asks it between sleeps, so it looks for the end itself (on POSIX
// a poll, and a read of what is there) rather than wait for a console read
// to meet it. Never blocks; a platform whose buttons always have a window to
// come from says false.
bool console_input_at_end();

// ---------------------------------------------------------------------------
// Program files (what LOAD, MERGE, RUN "name" and SAVE open)

// The name to open for the program's code page 932 file name [name]: in the
// file system's encoding when that differs (a UTF-8 terminal's, say) and
// the name converts into [out] of [size] bytes, else [name] itself.
// Defined beside the console, which knows the user's encoding.
const char* console_file_name(const char* name, char* out, size_t size);

// Opens [name] for reading when it is a regular file, symbolic links
// followed. Never blocks: a directory, a device or a FIFO is refused at
// once. nullptr when it cannot be opened or is no regular file.
FILE* open_file_for_reading(const char* name);

// Opens the stream SAVE writes to. A regular file, or a name with nothing
// there yet, is written as a new file beside it that takes its place only
// once all of it is written (finish_saved_file); anything else may be
// written in place or refused, but never waited for. nullptr when nothing
// could be opened. One SAVE at a time.
FILE* begin_saved_file(const char* name);

// Closes the stream of begin_saved_file. [written]: every write to it
// succeeded. Only then is the new file synced and put in the target's
// place; otherwise it is removed and the target stays as it was. True when
// the target holds all that was written.
bool finish_saved_file(FILE* stream, bool written);
