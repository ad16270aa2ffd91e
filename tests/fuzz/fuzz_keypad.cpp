// The platform half of the key pad and the clock, for the fuzz build. The
// break test before every statement reads the held buttons, so counting those
// reads bounds every input: once a console line or the whole input has spent
// its budget, the break button reads as held and the program stops with
// "Break". Nothing here waits: a wait for a typed button is answered with the
// next button of a fixed cycle, and a sleep only moves the clock on. A Ctrl-C
// that a typed line asked for is pressed when its count of break tests and
// file calls runs out.
#include "device/keypad.h"
#include "device/platform_support.h"
#include "device/screen_window.h"
#include "device/timing.h"
#include "tests/fuzz/fuzz_devices.h"

// Enough for loops of a few thousand rounds, and for CONT to carry one on;
// few enough that an input of endless loops still runs in milliseconds
// under the sanitizers.
constexpr uint32_t SCANS_PER_LINE = 8000;
constexpr uint32_t SCANS_PER_INPUT = 30000;

constexpr uint32_t BUTTON_COUNT = sizeof BUTTON_KEYS / sizeof BUTTON_KEYS[0];

static uint32_t line_scans = 0;
static uint32_t input_scans = 0;
static uint32_t typed_buttons = 0;
static uint32_t clock_ticks = 0;
// Break tests and file calls until the Ctrl-C asked for; -1 for none.
static int32_t ctrl_c_countdown = -1;

void fuzz_keypad_begin() {
  line_scans = 0;
  input_scans = 0;
  typed_buttons = 0;
  clock_ticks = 0;
  ctrl_c_countdown = -1;
  last_char.store(0, std::memory_order_relaxed);
  // The break key may be held at any statement, so the break test always asks.
  note_break_key(true);
}

void fuzz_keypad_new_line() { line_scans = 0; }

void fuzz_keypad_arm_ctrl_c(uint8_t count) { ctrl_c_countdown = count; }

// One more break test or file call: presses Ctrl-C when its count runs out.
static void count_to_ctrl_c() {
  if (ctrl_c_countdown < 0 || ctrl_c_countdown-- > 0) return;
  break_hint.fetch_or(BREAK_HINT_CONSOLE, std::memory_order_relaxed);
}

void fuzz_keypad_charge(uint32_t statements) {
  line_scans += statements;
  input_scans += statements;
  count_to_ctrl_c();
}

uint16_t held_buttons_now() {
  count_to_ctrl_c();
  line_scans++;
  input_scans++;
  return line_scans > SCANS_PER_LINE || input_scans > SCANS_PER_INPUT ? BUTTON_BREAK : 0;
}

// A clock that runs one tick per reading, so that loops on TICK end.
uint32_t tick_count() { return clock_ticks++; }

// Every wait for a typed button sleeps between its looks at last_char; the
// sleep types the next button of the cycle, so every button comes in turn.
void sleep_milliseconds(long milliseconds) {
  clock_ticks += uint32_t(milliseconds / 10);
  const ButtonKey& key = BUTTON_KEYS[typed_buttons++ % BUTTON_COUNT];
  last_char.store(uint8_t(key.typed[0]), std::memory_order_relaxed);
}
