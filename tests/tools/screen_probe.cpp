// Linked into the test build of the interpreter only: when the process ends,
// the screen model is written to standard error, so that transcripts can
// state what the screen shows.
#include <cstdio>
#include <cstdlib>

#include "device/text_screen.h"

namespace {

void write_cell(uint16_t code) {
  if (code == '\\')
    std::fputs("\\\\", stderr);
  else if (code >= 0x20 && code <= 0x7E)
    std::fputc(code, stderr);
  else if (code < 256)
    std::fprintf(stderr, "\\x%02x", code);
  else
    std::fprintf(stderr, "\\w%04x", code);
}

void dump_screen() {
  for (int row = 0; row < SCREEN_ROWS; row++) {
    std::fputc('|', stderr);
    for (int column = 0; column < SCREEN_COLUMNS; column++) write_cell(text_screen.screen_cells[column][row]);
    std::fputs("|\n", stderr);
  }
  std::fprintf(stderr, "cursor %d %d\n", text_screen.cursor_x, text_screen.cursor_y);
  std::fflush(stderr);
}

const int registered = std::atexit(dump_screen);
#ifndef _WIN32
// The exit that does not wait for an X11 window still being set up is quick_exit.
const int registered_quick = std::at_quick_exit(dump_screen);
#endif

}  // namespace
