// The console in a browser page: a terminal pane whose line editor hands over
// whole lines, already in Shift_JIS. Reading a line pauses the interpreter
// (through Asyncify) until the page has one. Ctrl-C in the pane is the break
// request while a program runs; while a line is read, the page drops that line
// itself.
#include "device/console.h"

#include <emscripten.h>

#include "device/keypad.h"

static bool quit_requested = false;

// The page's answer to a read: the line's length, with its line end removed,
// copied into [buffer] when it is below [capacity]; -1 when nothing more will
// come. A longer line is dropped whole and reported by its length alone.
EM_ASYNC_JS(int, web_read_line, (char* buffer, int capacity), {
  const line = await Module.kiploConsole.readLine();
  if (line === null) return -1;
  if (line.length < capacity) {
    HEAPU8.set(line, buffer);
    HEAPU8[buffer + line.length] = 0;
  }
  return line.length;
});

EM_JS(void, web_write_console, (const char* text, int length), {
  Module.kiploConsole.write(HEAPU8.slice(text, text + length));
});

ConsoleRead read_console_line(char* buffer, size_t capacity) {
  int length = web_read_line(buffer, int(capacity));
  if (length < 0) return CONSOLE_END_OF_INPUT;
  return size_t(length) < capacity ? CONSOLE_LINE : CONSOLE_LINE_TOO_LONG;
}

void write_console(const char* text, size_t length) { web_write_console(text, int(length)); }

// The page's terminal delivers Ctrl-C through web_console_break.
void install_console_break() {}

void take_console_break() {
  break_hint.fetch_and(uint8_t(~BREAK_HINT_CONSOLE), std::memory_order_relaxed);
}

bool console_quit_requested() { return quit_requested; }

extern "C" {

// Ctrl-C while no line is being read. A second one before the first was taken
// means the user wants out of a program that no break can reach.
EMSCRIPTEN_KEEPALIVE void web_console_break() {
  if (break_hint.fetch_or(BREAK_HINT_CONSOLE, std::memory_order_relaxed) & BREAK_HINT_CONSOLE)
    quit_requested = true;
}

}  // extern "C"
