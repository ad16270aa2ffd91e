// The platform-free half of the clock: waits in ticks, over each platform's
// sleep_milliseconds.
#include "device/timing.h"

void sleep_ticks(int ticks) {
  if (ticks > 0) sleep_milliseconds(long(ticks) * 10);
}
