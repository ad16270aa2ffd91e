// A key pad and clock for tests, linked in place of both halves of the key
// pad (keypad.cpp, x11/keypad_x11.cpp) and of the platform's clock
// (posix/timing_posix.cpp): the buttons come from a script, and the clock is
// virtual, so a program that reads buttons and paces itself with WAITVB runs
// the same way every time and at full speed, with no display.
//
// The script is the file keypad.txt in the current directory, one entry a line:
//   start R         the clock starts at R (default 0), so that `tick` first
//                   reads R's low 16 bits: -12760 or 32700 as well as 611
//   at T BUTTONS    from T ticks after the start on, `scan` sees BUTTONS held
//   wait BUTTONS    the next `wait` returns BUTTONS
// BUTTONS is "none" or button names joined by "+": break a b x1 x2 x3 x4
// y1 y2 y3 y4 (for instance "a+x2"). Lines starting with "#" are comments.
// "at" lines must come in ascending order of T. Without a script no button
// is ever held, and a `wait` with no entry left ends the process with a
// message on standard error, so a test cannot hang on it.
//
// The clock moves only when the program asks for it: WAITVB n moves it by n
// ticks, and each read of `tick` moves it by one, so a loop that waits for
// the clock to pass a value ends. Since an "at" counts from the start, one
// script plays the same at every starting reading, which is how the tests
// show a program right on both sides of zero and across the wrap. A Ctrl-C
// at the console is the break button, as in the shipped key pad.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "device/console.h"
#include "device/keypad.h"
#include "device/platform_support.h"
#include "device/timing.h"
#include "device/x11/x11_window.h"

namespace {

constexpr int MAX_ENTRIES = 1024;

struct HeldSpan {
  uint32_t from_tick;  // the first tick after the start at which [buttons] are held
  uint16_t buttons;
};

struct KeypadScript {
  HeldSpan held[MAX_ENTRIES];
  int held_count;
  int held_next;  // the first span that has not begun yet
  uint16_t held_now;
  uint16_t typed[MAX_ENTRIES];
  int typed_count;
  int typed_next;
  uint32_t start;  // the clock's first reading
  uint32_t clock;
};

KeypadScript script;

struct ButtonName {
  const char* name;
  uint16_t button;
};

constexpr ButtonName BUTTON_NAMES[] = {
    {"break", BUTTON_BREAK}, {"a", BUTTON_A},   {"b", BUTTON_B},   {"x1", BUTTON_X1},
    {"x2", BUTTON_X2},       {"x3", BUTTON_X3}, {"x4", BUTTON_X4}, {"y1", BUTTON_Y1},
    {"y2", BUTTON_Y2},       {"y3", BUTTON_Y3}, {"y4", BUTTON_Y4}, {"none", 0},
};

[[noreturn]] void script_fault(int line, const char* what) {
  std::fprintf(stderr, "keypad.txt:%d: %s\n", line, what);
  std::exit(3);
}

uint16_t parse_buttons(char* text, int line) {
  uint16_t buttons = 0;
  for (char* name = std::strtok(text, "+"); name != nullptr; name = std::strtok(nullptr, "+")) {
    bool known = false;
    for (const ButtonName& entry : BUTTON_NAMES) {
      if (std::strcmp(entry.name, name) == 0) {
        buttons = uint16_t(buttons | entry.button);
        known = true;
      }
    }
    if (!known) script_fault(line, "unknown button name");
  }
  return buttons;
}

void parse_entry(char* text, int line) {
  char word[16], buttons[128];
  unsigned long tick = 0;
  long reading = 0;
  if (std::sscanf(text, "start %ld", &reading) == 1) {
    script.start = script.clock = uint32_t(reading);
  } else if (std::sscanf(text, "at %lu %127s", &tick, buttons) == 2) {
    if (script.held_count == MAX_ENTRIES) script_fault(line, "too many entries");
    if (script.held_count > 0 && script.held[script.held_count - 1].from_tick > tick)
      script_fault(line, "\"at\" entries out of order");
    script.held[script.held_count++] = {uint32_t(tick), parse_buttons(buttons, line)};
  } else if (std::sscanf(text, "wait %127s", buttons) == 1) {
    if (script.typed_count == MAX_ENTRIES) script_fault(line, "too many entries");
    script.typed[script.typed_count++] = parse_buttons(buttons, line);
  } else if (std::sscanf(text, "%15s", word) == 1 && word[0] != '#') {
    script_fault(line, "expected \"start R\", \"at T BUTTONS\" or \"wait BUTTONS\"");
  }
}

// Read before main, from the directory the test starts the process in. A
// script that ever holds the break button keeps the key's break hint up, so
// that the break test asks scan_keys before every statement.
bool load_script() {
  FILE* file = std::fopen("keypad.txt", "r");
  if (file == nullptr) return true;
  char text[256];
  for (int line = 1; std::fgets(text, sizeof text, file) != nullptr; line++) parse_entry(text, line);
  std::fclose(file);
  for (int i = 0; i < script.held_count; i++) {
    if (script.held[i].buttons & BUTTON_BREAK) break_hint.fetch_or(BREAK_HINT_KEY, std::memory_order_relaxed);
  }
  return true;
}

const bool loaded = load_script();

}  // namespace

uint16_t held_buttons_now() {
  while (script.held_next < script.held_count &&
         script.held[script.held_next].from_tick <= script.clock - script.start)
    script.held_now = script.held[script.held_next++].buttons;
  return script.held_now;
}

uint16_t scan_keys() {
  return console_break_pending() ? uint16_t(held_buttons_now() | BUTTON_BREAK) : held_buttons_now();
}

void note_break_key(bool) {}

void take_break_press() { take_console_break(); }

uint16_t wait_key() {
  if (script.typed_next == script.typed_count) {
    std::fputs("keypad.txt: wait with no \"wait\" entry left\n", stderr);
    std::exit(3);
  }
  return script.typed[script.typed_next++];
}

uint32_t tick_count() { return script.clock++; }

void sleep_milliseconds(long milliseconds) {
  if (milliseconds > 0) script.clock += uint32_t(milliseconds / 10);
}

// The window thread's hooks: with no key pad of the window's own there is
// nothing to follow.
bool keypad_start(Display*) { return true; }
bool keypad_handle_event(Display*, XEvent*) { return false; }
void keypad_read_keyboard(Display*) {}
void keypad_release_all() {}
