// The key pad and clock in a browser page. The page reports held keys as they
// go down and up; a scan reads the mask they make. Since the interpreter runs
// on the page's only thread, the break test is also where the browser gets
// its turn: every few thousand statements a look at the clock decides whether
// the slice of running time is used up, and if so the interpreter pauses
// (through Asyncify) until the browser has handled its events and repaints.
#include "device/keypad.h"

#include <emscripten.h>

#include "device/console.h"
#include "device/screen_window.h"

// The buttons whose keys are down now, written by the page's key events.
static uint16_t held_buttons = 0;

// Statements between two looks at the clock: few enough that even slow
// statements keep a look well inside a slice, many enough that the call out
// to the clock costs nothing measurable.
constexpr int SCANS_PER_CLOCK_LOOK = 2048;

// Running time before the browser gets its turn. Below a frame, so that keys,
// Ctrl-C and repaints get through while a program loops.
constexpr double RUN_SLICE_MS = 8.0;

static int scans_until_clock_look = SCANS_PER_CLOCK_LOOK;
static double slice_end_ms = 0;

// Resumes at once after the browser's pending events, without the minimum
// delay that timers have when nested.
EM_ASYNC_JS(void, web_yield, (), { await Module.kiploYield(); });

static void offer_browser_turn() {
  scans_until_clock_look = SCANS_PER_CLOCK_LOOK;
  if (emscripten_get_now() < slice_end_ms) return;
  web_yield();
  slice_end_ms = emscripten_get_now() + RUN_SLICE_MS;
}

// The button a key or typed character stands for, 0 for one no button uses.
// The page names held keys by the same codes: the upper-case letter, the
// space and the escape.
static uint16_t button_for_char(uint16_t code) {
  switch (code) {
    case 'P': case 'p': return BUTTON_BREAK;
    case ' ': return BUTTON_A;
    case 0x1B: return BUTTON_B;
    case 'E': case 'e': return BUTTON_X1;
    case 'D': case 'd': return BUTTON_X2;
    case 'X': case 'x': return BUTTON_X3;
    case 'S': case 's': return BUTTON_X4;
    case 'T': case 't': return BUTTON_Y1;
    case 'G': case 'g': return BUTTON_Y2;
    case 'V': case 'v': return BUTTON_Y3;
    case 'F': case 'f': return BUTTON_Y4;
    default: return 0;
  }
}

uint16_t scan_keys() {
  if (--scans_until_clock_look == 0) offer_browser_turn();
  return console_break_pending.load(std::memory_order_relaxed) ? uint16_t(held_buttons | BUTTON_BREAK)
                                                              : held_buttons;
}

uint16_t wait_key() {
  for (;;) {
    uint16_t button = button_for_char(last_char.exchange(0, std::memory_order_relaxed));
    if (button != 0) return button;
    if (console_quit_requested()) return 0;
    emscripten_sleep(100);
  }
}

// Milliseconds since the page started, the browser's nearest thing to the
// system's start, wrapping as a 32-bit millisecond count does.
uint32_t tick_count() { return uint32_t(uint64_t(emscripten_get_now())) / 10; }

void sleep_ticks(int ticks) {
  if (ticks > 0) emscripten_sleep(unsigned(ticks) * 10u);
}

extern "C" {

// A key went down or up while the page had the focus; [code] as above.
EMSCRIPTEN_KEEPALIVE void web_key_event(int code, int down) {
  uint16_t button = button_for_char(uint16_t(code));
  held_buttons = down ? uint16_t(held_buttons | button) : uint16_t(held_buttons & ~button);
}

// The page lost the focus: keys released elsewhere would never be reported.
EMSCRIPTEN_KEEPALIVE void web_release_keys() { held_buttons = 0; }

}  // extern "C"
