// The platform-free half of the key pad: the key's bit of the break hint, the
// console's share of scan_keys, and typed buttons. The held buttons come from
// the platform's file (x11/, win32/, web/) through held_buttons_now.
#include "device/keypad.h"

#include "device/console.h"
#include "device/platform_support.h"
#include "device/screen_window.h"

// How often wait_key looks for a typed button.
constexpr long WAIT_KEY_POLL_MS = 100;

uint16_t scan_keys() {
  uint16_t held = held_buttons_now();
  return console_break_pending() || console_end_requested() ? uint16_t(held | BUTTON_BREAK) : held;
}

void take_break_press() { take_console_break(); }

void note_break_key(bool held) {
  if (held)
    break_hint.fetch_or(BREAK_HINT_KEY, std::memory_order_relaxed);
  else
    break_hint.fetch_and(uint8_t(~BREAK_HINT_KEY), std::memory_order_relaxed);
}

// The button a typed character stands for, 0 for a character no button uses.
static uint16_t button_for_char(uint16_t code) {
  if (code == 0 || code > 0xFF) return 0;
  for (const ButtonKey& key : BUTTON_KEYS) {
    for (const char* c = key.typed; *c != '\0'; c++) {
      if (uint8_t(*c) == code) return key.button;
    }
  }
  return 0;
}

uint16_t wait_key() {
  flush_console();  // what the program wrote is seen while it waits
  flush_window_cells();
  for (;;) {
    uint16_t button = button_for_char(last_char.exchange(0, std::memory_order_relaxed));
    if (button != 0) return button;
    // Ctrl-C is the console's own break: it ends the wait whether or not a
    // window could still deliver a button, so that a program waiting for one
    // can always be stopped from the console. So does the end of the session.
    if (take_console_break() || console_end_requested()) return 0;
    // With no window and the console's input at its end, no button and no
    // further line can ever come: the session ends as at the end of the input.
    if (!screen_window_possible() && console_input_at_end()) {
      note_console_end();
      return 0;
    }
    sleep_milliseconds(WAIT_KEY_POLL_MS);
  }
}
