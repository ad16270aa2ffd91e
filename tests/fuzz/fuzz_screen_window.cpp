// The fuzz build has no window: the cells are kept and nothing is shown.
#include "device/screen_window.h"

std::atomic<uint16_t> window_cells[WINDOW_COLUMNS][WINDOW_ROWS];
std::atomic<uint16_t> last_char{0};

void start_screen_window() {}

void destroy_screen_window() {}

bool screen_window_exists() { return false; }

void set_window_cell(int column, int row, uint16_t code) {
  if (column < 0 || column >= WINDOW_COLUMNS || row < 0 || row >= WINDOW_ROWS) return;
  window_cells[column][row].store(code, std::memory_order_relaxed);
}

void blank_window_cells() {}
