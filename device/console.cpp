// The platform-free half of the console: a Ctrl-C is a bit of the key pad's
// break hint, set by each platform's handler and taken here.
#include "device/console.h"

#include "device/keypad.h"

bool take_console_break() {
  uint8_t before = break_hint.fetch_and(uint8_t(~BREAK_HINT_CONSOLE), std::memory_order_relaxed);
  return (before & BREAK_HINT_CONSOLE) != 0;
}
