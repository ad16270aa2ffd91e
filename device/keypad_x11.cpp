// The key pad and clock on Linux. Held buttons will come from the X server;
// for now only the console's Ctrl-C reaches the break button.
#include "device/keypad.h"

#include <cerrno>
#include <ctime>

#include "device/console.h"
#include "device/screen_window.h"

uint16_t scan_keys() {
  return console_break_pending.load(std::memory_order_relaxed) ? BUTTON_BREAK : 0;
}

// The button a typed character stands for, 0 for a character no button uses.
static uint16_t button_for_char(uint16_t code) {
  switch (code) {
    case 'P': case 'p': return BUTTON_BREAK;
    case ' ': return BUTTON_A;
    case 0x1B: return BUTTON_B;
    case 'E': case 'e': return BUTTON_X1;
    case 'D': case 'd': return BUTTON_X2;
    case 'X': case 'x': return BUTTON_X3;
    case 'S': case 's': return BUTTON_X4;
    case 'T': case 't': return BUTTON_Y1;
    case 'G': case 'g': return BUTTON_Y2;
    case 'V': case 'v': return BUTTON_Y3;
    case 'F': case 'f': return BUTTON_Y4;
    default: return 0;
  }
}

static void sleep_milliseconds(long milliseconds) {
  timespec left{milliseconds / 1000, (milliseconds % 1000) * 1000000L};
  // A Ctrl-C interrupts the sleep; finish it unless the user wants out.
  while (nanosleep(&left, &left) != 0 && errno == EINTR && !console_quit_requested()) {
  }
}

uint16_t wait_key() {
  for (;;) {
    uint16_t button = button_for_char(last_char.exchange(0, std::memory_order_relaxed));
    if (button != 0) return button;
    // Nothing else can end the wait; the second Ctrl-C lets the user leave.
    if (console_quit_requested()) return 0;
    sleep_milliseconds(100);
  }
}

uint32_t tick_count() {
  // CLOCK_BOOTTIME counts from system start, suspended time included.
  timespec now;
  clock_gettime(CLOCK_BOOTTIME, &now);
  uint32_t milliseconds = uint32_t(uint64_t(now.tv_sec) * 1000u + uint64_t(now.tv_nsec) / 1000000u);
  return milliseconds / 10;
}

void sleep_ticks(int ticks) {
  if (ticks > 0) sleep_milliseconds(long(ticks) * 10);
}
