// Turns stored lines back into program text, for LIST on the console and for
// SAVE into a file. The text is also the program file format.
#pragma once
#include <cstdint>
#include <cstdio>

// Writes the lines numbered [from] to [to] to [output] (CONSOLE or a file).
// Returns false as soon as a write to the file fails.
bool list_lines(FILE* output, uint16_t from, uint16_t to);

void list_statement();
