// The platform-free half of the clock: waits in ticks, over each platform's
// sleep_milliseconds.
#include "device/timing.h"

#include "device/console.h"
#include "device/screen_window.h"

void sleep_ticks(int ticks) {
  flush_console();  // what the program wrote is seen while it sleeps
  flush_window_cells();
  if (ticks > 0) sleep_milliseconds(long(ticks) * 10);
}
