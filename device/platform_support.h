// What the platform-free halves of the screen window and the key pad
// (screen_window.cpp, keypad.cpp) offer a platform's files, beyond the
// headers the interpreter includes; what the platform defines in return is
// platform.h. The interpreter never includes it.
#pragma once
#include <atomic>
#include <cstdint>

#include "device/platform.h"

// ---------------------------------------------------------------------------
// The window every platform opens

// The title, and the class name that tools and tests find the window by.
constexpr char WINDOW_TITLE[] = "KIPLO TEXT";
constexpr char WINDOW_CLASS[] = "kiplo_win32text";

// The outer size of the window, frame and title bar included.
constexpr int WINDOW_OUTER_WIDTH = 512;
constexpr int WINDOW_OUTER_HEIGHT = 424;

// The side of a cell, in pixels, wherever the system's fonts do not set it:
// 28 x 18 such cells fill the grid of a Japanese system's default font.
constexpr int CELL_PIXELS = 16;

// How long the exit waits for the window thread. A window system that stopped
// answering can block the thread for ever, and the exit must not hang on it.
constexpr int WINDOW_THREAD_EXIT_LIMIT_MS = 2000;

// ---------------------------------------------------------------------------
// Offered by screen_window.cpp

// True from the moment the window is created until it is destroyed or lost;
// written by the window thread only.
extern std::atomic<bool> window_exists;

// Set by every cell change, cleared by the window thread just before it reads
// the cells for a paint. Only the change that finds it clear wakes the thread,
// so a burst of changes costs one wake-up.
extern std::atomic<bool> repaint_requested;

// Clears repaint_requested; a paint calls it before it reads the cells, so a
// change made while the paint runs raises the flag again and is painted next.
void take_repaint_request();

// Counts the paints the window thread has made, for tests that check that a
// burst of changes is merged into one or two paints.
extern std::atomic<unsigned> window_paint_count;

// Where the grid of [cell_width] by [cell_height] cells stands, centred in a
// window inside of [width] by [height].
struct GridOrigin {
  int left, top;
};
GridOrigin grid_origin(int width, int height, int cell_width, int cell_height);

// ---------------------------------------------------------------------------
// A test's hook in a window thread

// A window thread may call it just before it creates the window (X11 and
// Windows do). The shipped program's is empty, defined beside the window; a
// test build links one that holds creation back, so that a test can print
// before the window exists and see it kept.
void hold_window_creation();

// ---------------------------------------------------------------------------
// Offered by keypad.cpp

// Records whether the break key is held, for the break hint; called by the
// platform key pad whenever it learns of the break key going down or up.
void note_break_key(bool held);
