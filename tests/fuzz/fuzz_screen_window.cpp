// The fuzz build has no window, and nothing reads the window's cells: a
// scroll sets every one of them, so storing them would only cost time.
#include "device/screen_window.h"

std::atomic<uint16_t> window_cells[WINDOW_COLUMNS][WINDOW_ROWS];
std::atomic<uint16_t> last_char{0};

void start_screen_window() {}

void destroy_screen_window() {}

bool screen_window_exists() { return false; }

void set_window_cell(int, int, uint16_t) {}

void blank_window_cells() {}
