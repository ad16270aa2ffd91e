// The platform half of the screen window, for the fuzz build: there is no
// window, and no thread to wake.
#include "device/platform_support.h"
#include "device/screen_window.h"

void wake_window_thread() {}

void start_screen_window() {}

void destroy_screen_window() {}

bool screen_window_possible() { return false; }
