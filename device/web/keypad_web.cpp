// Held buttons in a browser page. The page reports keys as they go down and
// up; a scan reads the mask they make. In the threaded build the page writes
// the mask into shared memory from its own thread, and the break test reads
// the break hint as natively. In the Asyncify build the interpreter runs on
// the page's only thread, so the break test is also where the browser gets
// its turn: every few thousand statements a look at the clock decides
// whether the slice of running time is used up, and if so the interpreter
// pauses until the browser has handled its events and painted.
#include <emscripten.h>

#include <atomic>

#include "device/keypad.h"
#include "device/platform_support.h"

// The buttons whose keys are down now, written by the page's key events.
static std::atomic<uint16_t> held_buttons{0};

static void set_held_buttons(uint16_t buttons) {
  held_buttons.store(buttons, std::memory_order_relaxed);
  note_break_key((buttons & BUTTON_BREAK) != 0);
}

#ifdef __EMSCRIPTEN_PTHREADS__

uint16_t held_buttons_now() { return held_buttons.load(std::memory_order_relaxed); }

#else

// The break test reaches the key pad only while the break hint is set, so
// the hint's turns bit stays set for good: every statement comes by the
// break test's count, for the browser's turns.
static struct BreakTestComesHere {
  BreakTestComesHere() { break_hint.fetch_or(BREAK_HINT_TURNS, std::memory_order_relaxed); }
} break_test_comes_here;

// Statements between two looks at the clock: few enough that even slow
// statements keep a look well inside a slice, many enough that the call out
// to the clock costs nothing measurable.
constexpr int SCANS_PER_CLOCK_LOOK = 2048;

// Running time before the browser gets its turn. Below a frame, so that keys,
// Ctrl-C and repaints get through while a program loops.
constexpr double RUN_SLICE_MS = 8.0;

int break_tests_until_turn = SCANS_PER_CLOCK_LOOK;
static double slice_end_ms = 0;

// Resumes right after the browser's pending events, without the minimum
// delay that nested timers have.
EM_ASYNC_JS(void, web_yield, (), { await Module.kiploYield(); });

static void offer_browser_turn() {
  break_tests_until_turn = SCANS_PER_CLOCK_LOOK;
  if (emscripten_get_now() < slice_end_ms) return;
  web_yield();
  slice_end_ms = emscripten_get_now() + RUN_SLICE_MS;
}

// A scan counts as a break test, so that a program that scans in a loop
// gives the browser its turns too.
uint16_t held_buttons_now() {
  if (--break_tests_until_turn <= 0) offer_browser_turn();
  return held_buttons.load(std::memory_order_relaxed);
}

#endif

// What the page calls; in the threaded build on the page's thread, which
// alone writes held_buttons.
extern "C" {

// A key went down or up while the page had the focus. The page names a key
// as the key map does: its upper-case letter, a space or Escape.
EMSCRIPTEN_KEEPALIVE void web_key_event(int key, int down) {
  for (const ButtonKey& button_key : BUTTON_KEYS) {
    if (button_key.key != key) continue;
    uint16_t held = held_buttons.load(std::memory_order_relaxed);
    set_held_buttons(down ? uint16_t(held | button_key.button) : uint16_t(held & ~button_key.button));
  }
}

// The page lost the focus: keys released elsewhere would never be reported.
EMSCRIPTEN_KEEPALIVE void web_release_keys() { set_held_buttons(0); }

}  // extern "C"
