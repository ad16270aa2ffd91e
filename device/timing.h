// The device's clock and its timed waits: the clock and sleep_milliseconds
// from each platform (posix/, win32/, web/), sleep_ticks over it (timing.cpp).
#pragma once
#include <cstdint>

// Milliseconds since system start divided by 10, wrapping as a 32-bit
// millisecond count does.
uint32_t tick_count();

// Sends out the console's kept output, then blocks the calling thread for
// [ticks] times 10 milliseconds.
void sleep_ticks(int ticks);

// Blocks the calling thread for [milliseconds]; a Ctrl-C does not cut it
// short, but stays pending for the break test after it. The end of the
// session (console.h) does, so that a program in a pause stops at once.
void sleep_milliseconds(long milliseconds);
