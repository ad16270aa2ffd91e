// The device's eleven buttons. Held buttons come from the keyboard state and
// typed buttons from the screen window; a Ctrl-C at the console (see
// console.h) counts as the break button too. The clock is in timing.h.
#pragma once
#include <cstdint>

#include "device/break_hint.h"
#include "device/timing.h"

constexpr uint16_t BUTTON_BREAK = 0x0002;
constexpr uint16_t BUTTON_A = 0x0004;
constexpr uint16_t BUTTON_B = 0x0008;
constexpr uint16_t BUTTON_X1 = 0x0010;
constexpr uint16_t BUTTON_X2 = 0x0020;
constexpr uint16_t BUTTON_X3 = 0x0040;
constexpr uint16_t BUTTON_X4 = 0x0080;
constexpr uint16_t BUTTON_Y1 = 0x0100;
constexpr uint16_t BUTTON_Y2 = 0x0200;
constexpr uint16_t BUTTON_Y3 = 0x0400;
constexpr uint16_t BUTTON_Y4 = 0x0800;

// The key of a button is named by what it types: an upper-case letter, a space
// or Escape. These are also the keys' Windows virtual-key codes; the X11 key
// pad turns them into key symbols.
constexpr uint8_t KEY_ESCAPE = 0x1B;

struct ButtonKey {
  uint8_t key;         // the key held for the button
  const char* typed;   // the characters that, typed into the window, stand for it
  uint16_t button;     // its bit
};

// The one key map, for held and typed buttons alike.
constexpr ButtonKey BUTTON_KEYS[] = {
    {'P', "Pp", BUTTON_BREAK},   {' ', " ", BUTTON_A},  {KEY_ESCAPE, "\x1B", BUTTON_B},
    {'E', "Ee", BUTTON_X1},      {'D', "Dd", BUTTON_X2}, {'X', "Xx", BUTTON_X3},
    {'S', "Ss", BUTTON_X4},      {'T', "Tt", BUTTON_Y1}, {'G', "Gg", BUTTON_Y2},
    {'V', "Vv", BUTTON_Y3},      {'F', "Ff", BUTTON_Y4},
};

// The buttons held now, plus the break button while a Ctrl-C waits to be
// taken or once the session is to end.
uint16_t scan_keys();

// Sends out the console's kept output, then blocks until a button character
// is typed into the screen window and returns that button's bit; polls every
// 100 ms. A Ctrl-C at the console ends the wait too: it is taken, and 0 is
// returned for the caller to report as a break; so does the end of the
// session, which a wait with no window to answer it brings about itself once
// the console's input has ended.
uint16_t wait_key();

// Takes the press behind a break that a break test saw: a Ctrl-C standing
// for the break button is consumed with it, so that one press is one break.
// A held key is no press: it breaks again at the next test while it is down.
void take_break_press();

#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
// The single-thread page: break tests left before the key pad looks at the
// clock, to give the browser its turn (keypad_web.cpp).
extern int break_tests_until_turn;
#endif

// True when nothing has set the break hint: no key and no Ctrl-C can have
// put the break button down, and a break test would pass without asking.
inline bool break_button_surely_up() { return break_hint.load(std::memory_order_relaxed) == 0; }

// True when the break button is down: the break test, which the statement
// loop makes before every statement. It costs one load while the hint is
// clear.
inline bool break_button_down() {
  uint8_t hint = break_hint.load(std::memory_order_relaxed);
  if (hint == 0) return false;
#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
  // Keys and a Ctrl-C reach the single-thread page only during the
  // browser's turns, and each sets a bit of its own; with none of them set,
  // only the time can have changed, and the clock is looked at every few
  // thousand tests.
  if (hint == BREAK_HINT_TURNS && --break_tests_until_turn > 0) return false;
#endif
  return (scan_keys() & BUTTON_BREAK) != 0;
}
