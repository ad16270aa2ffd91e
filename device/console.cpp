// The platform-free half of the console: a Ctrl-C is a bit of the break
// hint, noted here by each platform's handler and taken here.
#include "device/console.h"

#include "device/break_hint.h"

void note_console_break() { break_hint.fetch_or(BREAK_HINT_CONSOLE, std::memory_order_relaxed); }

bool console_break_pending() {
  return (break_hint.load(std::memory_order_relaxed) & BREAK_HINT_CONSOLE) != 0;
}

void note_console_end() { break_hint.fetch_or(BREAK_HINT_END, std::memory_order_relaxed); }

bool console_end_requested() { return (break_hint.load(std::memory_order_relaxed) & BREAK_HINT_END) != 0; }

bool take_console_break() {
  uint8_t before = break_hint.fetch_and(uint8_t(~BREAK_HINT_CONSOLE), std::memory_order_relaxed);
  return (before & BREAK_HINT_CONSOLE) != 0;
}
