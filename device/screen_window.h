// The window that shows the emulated screen. It lives on a thread of its own;
// the interpreter reaches it only through these few calls and the shared cells,
// and never waits for it. With no window system it still keeps the cells.
#pragma once
#include <atomic>
#include <cstdint>

#include "device/screen_size.h"

// The code of an empty cell: a space.
constexpr uint16_t BLANK_CELL = 0x20;

// The window's own copy of the cells, [column][row], written by the main thread
// and painted by the window thread. Each cell is one atomic unit so that a
// paint never sees half a code; no lock is needed beyond that.
extern std::atomic<uint16_t> window_cells[SCREEN_COLUMNS][SCREEN_ROWS];

// The code of the last character typed into the window; 0 when none waits.
// One slot, not a queue: the window thread overwrites it, `wait_key` takes it.
extern std::atomic<uint16_t> last_char;

// Starts the window thread and returns at once, without waiting for the window.
void start_screen_window();

// Removes the window and waits until its thread has let go of the display;
// called at exit, after the console is flushed. A window still being set up
// is not waited for: on X11 the process then ends here (quick_exit, which
// runs only the handlers registered with at_quick_exit).
void destroy_screen_window();

// True while a window exists on screen.
bool screen_window_exists();

// Stores [code] at ([column], [row]) and asks for a repaint; coordinates off
// the grid are ignored. The cells hold spaces from program start, and what is
// stored before the window exists shows when it comes up. Cheap enough to call for every character printed.
void set_window_cell(int column, int row, uint16_t code);

// Stores every cell of [cells], [column][row], and asks for one repaint: a
// scroll changes the whole screen, and one request serves it as well as 504.
void set_window_cells(const uint16_t cells[SCREEN_COLUMNS][SCREEN_ROWS]);

// Blanks all cells, and asks for a repaint while a window exists.
void blank_window_cells();
