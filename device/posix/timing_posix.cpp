// The clock and timed waits on POSIX systems.
#include "device/timing.h"

#include <cerrno>
#include <ctime>

uint32_t tick_count() {
  // CLOCK_BOOTTIME counts from system start, suspended time included.
  timespec now;
  clock_gettime(CLOCK_BOOTTIME, &now);
  uint32_t milliseconds = uint32_t(uint64_t(now.tv_sec) * 1000u + uint64_t(now.tv_nsec) / 1000000u);
  return milliseconds / 10;
}

void sleep_milliseconds(long milliseconds) {
  timespec left{milliseconds / 1000, (milliseconds % 1000) * 1000000L};
  // A Ctrl-C interrupts the sleep; sleep on for what is left.
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}
