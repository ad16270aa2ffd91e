// The screen window in a browser page. There is no second thread: the page
// paints a canvas from window_cells once per animation frame while a change
// is waiting, whenever the interpreter gives the browser its turn (see
// keypad_web.cpp). Characters typed into the canvas arrive through
// web_typed_char.
#include "device/screen_window.h"

#include <emscripten.h>

std::atomic<uint16_t> window_cells[WINDOW_COLUMNS][WINDOW_ROWS];
std::atomic<uint16_t> last_char{0};

static bool window_exists = false;

// Raised by every change and taken by the page's next animation frame, so a
// burst of changes between two frames costs one paint.
static bool repaint_wanted = false;

// The page learns that the interpreter has ended and says so.
EM_JS(void, web_interpreter_ended, (), { Module.kiploEnded(); });

static void fill_cells_with_spaces() {
  for (auto& column : window_cells) {
    for (auto& cell : column) cell.store(0x20, std::memory_order_relaxed);
  }
  repaint_wanted = true;
}

void start_screen_window() {
  fill_cells_with_spaces();
  window_exists = true;
}

// Called once, when EXIT or the end of the input ends the interpreter.
void destroy_screen_window() {
  window_exists = false;
  web_interpreter_ended();
}

bool screen_window_exists() { return window_exists; }

void set_window_cell(int column, int row, uint16_t code) {
  if (column < 0 || row < 0 || column >= WINDOW_COLUMNS || row >= WINDOW_ROWS) return;
  window_cells[column][row].store(code, std::memory_order_relaxed);
  repaint_wanted = true;
}

void blank_window_cells() {
  if (window_exists) fill_cells_with_spaces();
}

// What the page calls. They run while the interpreter waits for its next turn
// and only touch the few variables above.
extern "C" {

// The address of window_cells: 28 columns of 18 16-bit codes each.
EMSCRIPTEN_KEEPALIVE const void* web_window_cells() { return window_cells; }

// True once for each burst of changes since the last call.
EMSCRIPTEN_KEEPALIVE int web_take_repaint() {
  bool wanted = repaint_wanted;
  repaint_wanted = false;
  return wanted;
}

// A character typed into the canvas, as a cell code (Shift_JIS for Japanese).
EMSCRIPTEN_KEEPALIVE void web_typed_char(int code) {
  last_char.store(uint16_t(code), std::memory_order_relaxed);
}

}  // extern "C"
