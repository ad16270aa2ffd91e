// The key pad and clock of the fuzz build. The break test runs before every
// statement, so counting its scans bounds every input: once a console line or
// the whole input has spent its budget, the break button reads as held and
// the program stops with "Break". Nothing here waits: WAIT gets the next
// button of a fixed cycle and a sleep only moves the clock on.
#include "device/keypad.h"

#include "tests/fuzz/fuzz_devices.h"

// Enough for loops of a few thousand rounds, and for CONT to carry one on;
// few enough that an input of endless loops still runs in milliseconds
// under the sanitizers.
constexpr uint32_t SCANS_PER_LINE = 8000;
constexpr uint32_t SCANS_PER_INPUT = 30000;

// Every button once, the break button last, so that WAIT sees them all.
constexpr uint16_t WAIT_CYCLE[] = {BUTTON_A,  BUTTON_B,  BUTTON_X1, BUTTON_X2, BUTTON_X3, BUTTON_X4,
                                   BUTTON_Y1, BUTTON_Y2, BUTTON_Y3, BUTTON_Y4, BUTTON_BREAK};
constexpr uint32_t WAIT_CYCLE_LENGTH = sizeof WAIT_CYCLE / sizeof WAIT_CYCLE[0];

static uint32_t line_scans = 0;
static uint32_t input_scans = 0;
static uint32_t waits = 0;
static uint32_t clock_ticks = 0;

void fuzz_keypad_begin() {
  line_scans = 0;
  input_scans = 0;
  waits = 0;
  clock_ticks = 0;
}

void fuzz_keypad_new_line() { line_scans = 0; }

uint16_t scan_keys() {
  line_scans++;
  input_scans++;
  return line_scans > SCANS_PER_LINE || input_scans > SCANS_PER_INPUT ? BUTTON_BREAK : 0;
}

uint16_t wait_key() { return WAIT_CYCLE[waits++ % WAIT_CYCLE_LENGTH]; }

// A clock that runs one tick per reading, so that TICK loops end.
uint32_t tick_count() { return clock_ticks++; }

void sleep_ticks(int ticks) {
  if (ticks > 0) clock_ticks += uint32_t(ticks);
}
