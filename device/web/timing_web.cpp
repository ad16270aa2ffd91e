// The clock and timed waits in a browser page. A wait pauses the interpreter
// (through Asyncify) and lets the browser run meanwhile.
#include <emscripten.h>

#include "device/timing.h"

// Milliseconds since the page started, the browser's nearest thing to the
// system's start, wrapping as a 32-bit millisecond count does.
uint32_t tick_count() { return uint32_t(uint64_t(emscripten_get_now())) / 10; }

void sleep_milliseconds(long milliseconds) {
  if (milliseconds > 0) emscripten_sleep(unsigned(milliseconds));
}
