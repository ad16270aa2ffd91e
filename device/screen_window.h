// The window that shows the emulated screen. It lives on a thread of its own;
// the interpreter reaches it only through these few calls and the shared cells,
// and never waits for it. With no window system it still keeps the cells.
// The window itself is the platform's (start_screen_window and the rest of
// the window's part of platform.h); the cells are screen_window.cpp's.
#pragma once
#include <atomic>
#include <cstdint>

#include "device/platform.h"
#include "device/screen_size.h"

// The code of an empty cell: a space.
constexpr uint16_t BLANK_CELL = 0x20;

// The window's own copy of the cells, [column][row], written by the main thread
// and painted by the window thread. Each cell is one atomic unit so that a
// paint never sees half a code; no lock is needed beyond that, and a relaxed
// store is a plain one. In the browser the page's script reads the cells,
// from outside the program, where a plain 16-bit store is whole as well; an
// atomic one there would be a locked instruction, each.
#ifdef __EMSCRIPTEN__
using WindowCell = uint16_t;
#else
using WindowCell = std::atomic<uint16_t>;
#endif
extern WindowCell window_cells[SCREEN_COLUMNS][SCREEN_ROWS];

// True while cells have changed since the last repaint request. The main
// thread's alone: the window never reads it.
extern bool window_cells_changed;

// Stores [code] in [cell], one of window_cells.
inline void store_cell(WindowCell& cell, uint16_t code) {
#ifdef __EMSCRIPTEN__
  cell = code;
#else
  cell.store(code, std::memory_order_relaxed);
#endif
}

// Stores [code] at ([column], [row]), which must be on the grid; the caller
// notes the change in window_cells_changed.
inline void store_window_cell(int column, int row, uint16_t code) { store_cell(window_cells[column][row], code); }

// The code of the last character typed into the window; 0 when none waits.
// One slot, not a queue: the window thread overwrites it, `wait_key` takes it.
extern std::atomic<uint16_t> last_char;

// True while a window exists on screen.
bool screen_window_exists();

// Stores [code] at ([column], [row]) and notes the change; coordinates off
// the grid are ignored. The cells hold spaces from program start, and what is
// stored before the window exists shows when it comes up.
void set_window_cell(int column, int row, uint16_t code);

// Stores every cell of [cells], [column][row], and notes the change: a
// scroll changes the whole screen.
void set_window_cells(const uint16_t cells[SCREEN_COLUMNS][SCREEN_ROWS]);

// Blanks all cells and notes the change.
void blank_window_cells();

// Asks the window once to show every change noted since the last request,
// if there was one. A repaint request takes a locked instruction, so the
// changes of a whole statement share one: PRINT and CLS call this at their
// end, and so does everything that waits (a wait for a button, a sleep, a
// console read) and the exit, so that the window shows the last cells
// whenever the program stops writing them.
void flush_window_cells();
