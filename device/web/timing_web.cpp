// The clock and timed waits in a browser page. In the threaded build a wait
// blocks the interpreter's thread on a word of shared memory that nobody
// changes, until its time is up; in the Asyncify build it pauses the
// interpreter and lets the browser run meanwhile.
#include <emscripten.h>

#include "device/timing.h"

#ifdef __EMSCRIPTEN_PTHREADS__
#include <emscripten/threading.h>

#include <cstdint>
#endif

// Milliseconds since the page started, the browser's nearest thing to the
// system's start, wrapping as a 32-bit millisecond count does.
uint32_t tick_count() { return uint32_t(uint64_t(emscripten_get_now())) / 10; }

#ifdef __EMSCRIPTEN_PTHREADS__

void sleep_milliseconds(long milliseconds) {
  // The futex wait may end early (a spurious wake-up), so it waits for the
  // rest until the clock says the time is up.
  static uint32_t never_changes = 0;
  double end = emscripten_get_now() + double(milliseconds);
  for (double now = emscripten_get_now(); now < end; now = emscripten_get_now())
    emscripten_futex_wait(&never_changes, 0, end - now);
}

#else

void sleep_milliseconds(long milliseconds) {
  if (milliseconds > 0) emscripten_sleep(unsigned(milliseconds));
}

#endif
