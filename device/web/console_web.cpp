// The console in a browser page: a terminal pane whose line editor hands over
// whole lines, already in Shift_JIS. Reading a line pauses the interpreter
// (through Asyncify) until the page has one. Ctrl-C in the pane is the break
// request while a program runs; while a line is read, the page drops that
// line itself.
#include "device/console.h"

#include <emscripten.h>

#include <cstring>

// The page's answer to a read: the line's length, with its line end removed,
// copied into [buffer] when it is below [capacity]; -1 when nothing more will
// come. A longer line is dropped whole and reported by its length alone.
// [drop_typed]: a Ctrl-C came before the read, so what was typed ahead is gone.
EM_ASYNC_JS(int, web_read_line, (char* buffer, int capacity, int drop_typed), {
  const line = await Module.kiploConsole.readLine(drop_typed !== 0);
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

// The Shift_JIS file name [name] as UTF-8 in [out] of [size] bytes, which is
// how the store names files and how the page shows, downloads and uploads
// them; false when it does not decode or does not fit.
EM_JS(int, web_file_name, (const char* name, char* out, int size), {
  let end = name;
  while (HEAPU8[end] !== 0) end++;
  const text = new TextDecoder('shift_jis').decode(HEAPU8.subarray(name, end));
  if (text.includes('\ufffd') || lengthBytesUTF8(text) >= size) return 0;
  stringToUTF8(text, out, size);
  return 1;
});

ConsoleRead read_console_line(char* buffer, size_t capacity) {
  // A Ctrl-C that came between statements stops no typed line.
  bool interrupted = take_console_break();
  int length = web_read_line(buffer, int(capacity), interrupted);
  if (length < 0) return CONSOLE_END_OF_INPUT;
  if (size_t(length) >= capacity) return CONSOLE_LINE_TOO_LONG;
  return std::memchr(buffer, '\0', size_t(length)) ? CONSOLE_LINE_WITH_NUL : CONSOLE_LINE;
}

void send_console_text(const char* text, size_t length) { web_write_console(text, int(length)); }

const char* console_file_name(const char* name, char* out, size_t size) {
  return web_file_name(name, out, int(size)) ? out : name;
}

// The page's terminal delivers Ctrl-C through web_console_break.
void install_console_break() {}

extern "C" {

// Ctrl-C while no line is being read.
EMSCRIPTEN_KEEPALIVE void web_console_break() {
  note_console_break();
}

}  // extern "C"
