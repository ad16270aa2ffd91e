// The clock and timed waits in a browser page. A wait pauses the interpreter
// (through Asyncify) and lets the browser run meanwhile.
#include <emscripten.h>

#include "device/console.h"
#include "device/timing.h"

// A long wait is slept in pieces, so that a user who asks to quit need not
// sit it out.
constexpr long SLEEP_PIECE_MS = 100;

// Milliseconds since the page started, the browser's nearest thing to the
// system's start, wrapping as a 32-bit millisecond count does.
uint32_t tick_count() { return uint32_t(uint64_t(emscripten_get_now())) / 10; }

void sleep_milliseconds(long milliseconds) {
  while (milliseconds > 0 && !console_quit_requested()) {
    long piece = milliseconds < SLEEP_PIECE_MS ? milliseconds : SLEEP_PIECE_MS;
    emscripten_sleep(unsigned(piece));
    milliseconds -= piece;
  }
}

void sleep_ticks(int ticks) {
  if (ticks > 0) sleep_milliseconds(long(ticks) * 10);
}
