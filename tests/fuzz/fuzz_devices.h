// What the fuzz target tells its stand-in devices at the start of each input:
// the console hands out the input's lines from memory, and the key pad starts
// a fresh statement budget, clock and sequence of typed buttons, and a typed
// line may ask the key pad for a Ctrl-C.
#pragma once
#include <cstddef>
#include <cstdint>

// The console reads its lines from [size] bytes at [text] until they run out.
void fuzz_console_begin(const uint8_t* text, size_t size);

// Resets the statement budget, the clock and the buttons typed during waits.
void fuzz_keypad_begin();

// A new console line starts: it gets a statement budget of its own.
void fuzz_keypad_new_line();

// Charges [statements] to the budget, for work that costs far more than a
// statement: a call that opens, renames or removes a file.
void fuzz_keypad_charge(uint32_t statements);

// Presses Ctrl-C (sets the console's bit of the break hint, as the signal
// handler does) once [count] more break tests or file calls have been made;
// 0 presses it at the next. A new line does not disarm it.
void fuzz_keypad_arm_ctrl_c(uint8_t count);
