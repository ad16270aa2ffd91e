// The stored program: one fixed block of tokenized lines in ascending order,
// closed by the end marker, with the array @ in whatever the program leaves
// free. A static index of the lines' numbers and starts, kept in step by
// every edit, answers lookups without walking the lines; nothing allocates.
#pragma once
#include <cstdint>

constexpr int PROGRAM_AREA_SIZE = 0xC000;

// Lines, end marker (00 00 0D), then the array @.
extern uint8_t program_area[PROGRAM_AREA_SIZE];
// Bytes taken by the lines and the end marker: 3 for an empty program,
// at most PROGRAM_AREA_SIZE - 1.
extern uint16_t program_size;
// Moves on with every change of the stored lines, and only here. A cached
// position records the value it was found under and is good only while that
// value stands; whoever holds a position into the area forgets it when the
// value moves (the command loop does so for the control stack and CONT).
extern uint32_t program_generation;

// The start of the line after [line], just past its END_OF_LINE.
uint8_t* next_line(uint8_t* line);

// The stored line numbered [number], or nullptr; 0 is never found.
uint8_t* find_line(uint16_t number);

// The first line numbered [number] or more, or the end marker.
uint8_t* find_line_at_or_after(uint16_t number);

// The number of 16-bit elements in the array @.
int32_t array_capacity();

// The location of @([index]), or nullptr after reporting an out-of-range
// index. Elements may start at an odd address; read them with load_value.
uint8_t* array_element(int32_t index);

// Inserts, replaces or deletes the program line in line_buffer, as the
// tokenizer left it (TOKEN_DEC, line number, body).
void store_line();

// Empties the program. The bytes after the end marker stay, and are seen
// through the array.
void new_program();

// Power-on: the whole area zero, so the array starts at 0, then an empty
// program.
void reset_program_store();

// Walks the whole program area and returns false on anything a stored
// program can never hold: a line number of 0 or above 32767 before the end
// marker, numbers out of ascending order, a body whose items run past
// program_size, an end marker that is not the last three used bytes, or a
// line index that does not hold exactly the lines a walk finds.
// The tests and the fuzzer call it after every input.
bool program_area_well_formed();
