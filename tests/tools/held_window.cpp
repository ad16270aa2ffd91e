// A seam of the test build: the window thread waits, before it creates the
// window, until a file named "release-window" appears in the current
// directory (for at most 10 s), so that a test can print while no window
// exists yet and then see what the window shows when it first comes up.
#include <unistd.h>

#include <chrono>
#include <thread>

#include "device/platform_support.h"

void hold_window_creation() {
  for (int waited_ms = 0; waited_ms < 10000 && access("release-window", F_OK) != 0; waited_ms += 10)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
}
