// Turns one line of program text, typed or read from a file, into the
// tokenized form. The only way text enters the interpreter.
#pragma once
#include <cstdint>

// Writes the tokenized form of the NUL-ended [source] to [destination], which
// holds LINE_BUFFER_SIZE bytes. On failure one "Syntax Error" has been
// reported, and [destination] holds a partial result that nobody uses.
bool tokenize_line(uint8_t* destination, const char* source);
