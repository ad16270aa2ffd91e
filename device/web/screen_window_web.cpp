// The screen window in a browser page. There is no window thread: the page
// paints its canvas from window_cells in an animation frame that finds a
// repaint requested, so a burst of changes costs one paint. In the threaded
// build the cells are shared memory that the page reads while the
// interpreter runs on; in the Asyncify build the page paints while the
// interpreter gives the browser its turn (see keypad_web.cpp). Characters
// typed into the canvas arrive through web_typed_char.
#include <emscripten.h>

#include "device/platform_support.h"
#include "device/screen_window.h"

// The page learns that the interpreter has ended and says so; in the
// threaded build after it has shown all that was written to the console,
// which it was asked to show first.
#ifdef __EMSCRIPTEN_PTHREADS__
extern "C" void web_interpreter_ended();  // in web/thread_calls.js
#else
EM_JS(void, web_interpreter_ended, (), { Module.kiploEnded(); });
#endif

void start_screen_window() {
  last_char.store(0, std::memory_order_relaxed);
  window_exists.store(true, std::memory_order_relaxed);
  // What was written before the window came up shows in its first frame.
  repaint_requested.store(true, std::memory_order_relaxed);
}

// Called once, when EXIT or the end of the input ends the interpreter.
void destroy_screen_window() {
  window_exists.store(false, std::memory_order_relaxed);
  web_interpreter_ended();
}

// The page looks at repaint_requested every animation frame; nobody sleeps.
void wake_window_thread() {}

// The canvas is the window, there from the start.
bool screen_window_possible() { return true; }

// What the page calls. They only touch the shared cells and flags, which in
// the threaded build the interpreter changes meanwhile.
extern "C" {

// The address of window_cells: 28 columns of 18 16-bit codes each.
EMSCRIPTEN_KEEPALIVE const void* web_window_cells() { return window_cells; }

// True, once, when the cells have changed since the last paint; the page
// paints at once.
EMSCRIPTEN_KEEPALIVE int web_take_repaint() {
  if (!repaint_requested.load(std::memory_order_relaxed)) return 0;
  take_repaint_request();
  window_paint_count.fetch_add(1, std::memory_order_relaxed);
  return 1;
}

// A character typed into the canvas, as a cell code (Shift_JIS for Japanese).
EMSCRIPTEN_KEEPALIVE void web_typed_char(int code) {
  last_char.store(uint16_t(code), std::memory_order_relaxed);
}

}  // extern "C"
