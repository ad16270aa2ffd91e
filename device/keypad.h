// The device's eleven buttons, its clock and its timed waits. Held buttons come
// from the keyboard state and typed buttons from the screen window; a Ctrl-C
// at the console (see console.h) counts as the break button too.
#pragma once
#include <cstdint>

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

// The buttons held now, plus the break button while a Ctrl-C waits to be taken.
uint16_t scan_keys();

// The break test before every statement: is the break button down now?
inline bool break_button_down() { return (scan_keys() & BUTTON_BREAK) != 0; }

// Blocks until a button character is typed into the screen window and returns
// that button's bit; polls every 100 ms.
uint16_t wait_key();

// Milliseconds since system start divided by 10, wrapping as a 32-bit
// millisecond count does.
uint32_t tick_count();

// Blocks the calling thread for [ticks] times 10 milliseconds.
void sleep_ticks(int ticks);
