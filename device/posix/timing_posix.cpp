// The clock and timed waits on POSIX systems.
#include "device/timing.h"

#include <ctime>

#include "device/posix/signal_wait_posix.h"

uint32_t tick_count() {
  // CLOCK_BOOTTIME counts from system start, suspended time included.
  timespec now;
  clock_gettime(CLOCK_BOOTTIME, &now);
  uint32_t milliseconds = uint32_t(uint64_t(now.tv_sec) * 1000u + uint64_t(now.tv_nsec) / 1000000u);
  return milliseconds / 10;
}

void sleep_milliseconds(long milliseconds) {
  // A Ctrl-C cuts the wait short, and the sleep goes on for what is left; the
  // end of the session ends it, so that the interpreter leaves at once.
  int64_t end = monotonic_microseconds() + int64_t(milliseconds) * 1000;
  for (;;) {
    int64_t left = end - monotonic_microseconds();
    if (left <= 0) return;
    // Rounded up, so that the pause is never short.
    if (!wait_unless_ending(long((left + 999) / 1000))) return;
  }
}
