// The platform-free half of the screen window: the cells both threads share,
// the merged repaint request, the off-grid check and where the grid stands.
// The window itself, its thread and its painting are in the platform file
// (x11/, win32/, web/).
#include "device/screen_window.h"

#include "device/platform_support.h"

WindowCell window_cells[SCREEN_COLUMNS][SCREEN_ROWS];
bool window_cells_changed = false;
std::atomic<uint16_t> last_char{0};
std::atomic<bool> window_exists{false};
std::atomic<bool> repaint_requested{false};
std::atomic<unsigned> window_paint_count{0};

static void fill_cells_with_spaces() {
  for (int column = 0; column < SCREEN_COLUMNS; column++)
    for (int row = 0; row < SCREEN_ROWS; row++) store_window_cell(column, row, BLANK_CELL);
}

// The cells hold spaces from the start of the program, so that whatever is
// written before the window comes up is still there when it first paints.
static struct CellsStartBlank {
  CellsStartBlank() { fill_cells_with_spaces(); }
} cells_start_blank;

static void request_repaint() {
  // The exchange, not a plain load, orders the cell stores before it with the
  // window thread's clearing exchange: either the thread sees the new cells, or
  // this exchange finds the flag clear and wakes it once more.
  if (!repaint_requested.exchange(true, std::memory_order_acq_rel)) wake_window_thread();
}

void take_repaint_request() { repaint_requested.exchange(false, std::memory_order_acq_rel); }

bool screen_window_exists() { return window_exists.load(std::memory_order_relaxed); }

void set_window_cell(int column, int row, uint16_t code) {
  if (column < 0 || row < 0 || column >= SCREEN_COLUMNS || row >= SCREEN_ROWS) return;
  store_window_cell(column, row, code);
  window_cells_changed = true;
}

void set_window_cells(const uint16_t cells[SCREEN_COLUMNS][SCREEN_ROWS]) {
  // One pass over the cells in their order in memory, unrolled: the atomic
  // stores are not made into wider ones, so the loop's own work is most of it.
  const uint16_t* from = &cells[0][0];
  WindowCell* to = &window_cells[0][0];
#pragma GCC unroll 8
  for (int i = 0; i < SCREEN_COLUMNS * SCREEN_ROWS; i++) store_cell(to[i], from[i]);
  window_cells_changed = true;
}

void blank_window_cells() {
  fill_cells_with_spaces();
  window_cells_changed = true;
}

void flush_window_cells() {
  if (!window_cells_changed) return;
  window_cells_changed = false;
  request_repaint();
}

GridOrigin grid_origin(int width, int height, int cell_width, int cell_height) {
  // Truncating divisions: in an odd size the spare pixel goes to the right or bottom.
  return {width / 2 - (SCREEN_COLUMNS * cell_width) / 2, height / 2 - (SCREEN_ROWS * cell_height) / 2};
}
