// Held buttons in a browser page. The page reports keys as they go down and
// up; a scan reads the mask they make. Since the interpreter runs on the
// page's only thread, the break test is also where the browser gets its turn:
// every few thousand statements a look at the clock decides whether the slice
// of running time is used up, and if so the interpreter pauses (through
// Asyncify) until the browser has handled its events and painted.
#include <emscripten.h>

#include "device/keypad.h"
#include "device/platform.h"

// The buttons whose keys are down now, written by the page's key events.
static uint16_t held_buttons = 0;

// The break test reaches the key pad only while the break hint is set, so
// the key pad's bit of it stays set for good: here every statement must come
// by, for the browser's turns.
static struct BreakTestComesHere {
  BreakTestComesHere() { break_hint.fetch_or(BREAK_HINT_KEY, std::memory_order_relaxed); }
} break_test_comes_here;

// Statements between two looks at the clock: few enough that even slow
// statements keep a look well inside a slice, many enough that the call out
// to the clock costs nothing measurable.
constexpr int SCANS_PER_CLOCK_LOOK = 2048;

// Running time before the browser gets its turn. Below a frame, so that keys,
// Ctrl-C and repaints get through while a program loops.
constexpr double RUN_SLICE_MS = 8.0;

static int scans_until_clock_look = SCANS_PER_CLOCK_LOOK;
static double slice_end_ms = 0;

// Resumes right after the browser's pending events, without the minimum
// delay that nested timers have.
EM_ASYNC_JS(void, web_yield, (), { await Module.kiploYield(); });

static void offer_browser_turn() {
  scans_until_clock_look = SCANS_PER_CLOCK_LOOK;
  if (emscripten_get_now() < slice_end_ms) return;
  web_yield();
  slice_end_ms = emscripten_get_now() + RUN_SLICE_MS;
}

uint16_t held_buttons_now() {
  if (--scans_until_clock_look == 0) offer_browser_turn();
  return held_buttons;
}

extern "C" {

// A key went down or up while the page had the focus. The page names a key
// as the key map does: its upper-case letter, a space or Escape.
EMSCRIPTEN_KEEPALIVE void web_key_event(int key, int down) {
  for (const ButtonKey& button_key : BUTTON_KEYS) {
    if (button_key.key != key) continue;
    held_buttons = down ? uint16_t(held_buttons | button_key.button)
                        : uint16_t(held_buttons & ~button_key.button);
  }
}

// The page lost the focus: keys released elsewhere would never be reported.
EMSCRIPTEN_KEEPALIVE void web_release_keys() { held_buttons = 0; }

}  // extern "C"
