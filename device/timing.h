// The device's clock and its timed waits: the clock and sleep_milliseconds
// are the platform's (platform.h), sleep_ticks over them is timing.cpp's.
#pragma once

#include "device/platform.h"

// Sends out the console's kept output and the window's changed cells, then
// blocks the calling thread for [ticks] times 10 milliseconds.
void sleep_ticks(int ticks);
