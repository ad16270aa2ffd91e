// The clock and timed waits on Windows. A Ctrl-C is handled on a thread of
// its own there, so it never cuts a sleep short.
#include "device/timing.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

uint32_t tick_count() { return uint32_t(GetTickCount()) / 10; }

void sleep_milliseconds(long milliseconds) {
  if (milliseconds > 0) Sleep(DWORD(milliseconds));
}
