// The console when standard input and output are both a terminal: lines are
// typed with editing keys and a history kept across runs, and at a UTF-8
// terminal the text is converted from and to the program's code page 932.
// Only console_posix.cpp calls these; a pipe or a file never comes here.
#pragma once
#include <cstddef>

#include "device/console.h"

// Sets up line editing and the conversion, once; false when the console is
// not a terminal, and then nothing here is used.
bool open_terminal_console();

// Reads one edited line, as read_console_line does, converted to code page
// 932 at a UTF-8 terminal.
ConsoleRead read_terminal_line(char* buffer, size_t capacity);

// Writes [length] bytes of code page 932 text, converted at a UTF-8 terminal.
void write_terminal(const char* text, size_t length);

// console_file_name at a terminal.
const char* terminal_file_name(const char* name, char* out, size_t size);
