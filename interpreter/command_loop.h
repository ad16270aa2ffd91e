// The interpreter's outer frame: the command loop that carries out what
// statements request, the read-eval loop for the console and for program
// files, and the resets that return the runtime to a clean start. It is the
// interpreter's top floor: only main.cpp includes it.
#pragma once
#include <cstdint>
#include <cstdio>

#include "interpreter/interpreter_state.h"

// Clears variables, control stack, positions, current_line and the seed.
void reset_runtime();

// Forgets every position that points into the program area, since a change
// of the stored lines may have moved what it pointed at: the control stack
// (resume positions, FOR variable locations, and the typed line's frames with
// them) and continue_pointer. Variables keep their values. Called whenever
// program_generation moves on, and before a file's lines are entered.
void forget_saved_positions();

// Places the program at line [line] (0: the first) for the command loop.
void start_run(uint16_t line);

// Reads and runs lines typed at the console until a stop is requested.
void read_eval_loop();

// Tokenizes input_buffer, then stores it as a program line or runs it as a
// direct line. [from_console]: a stored line resets the runtime at once
// (a file resets it once, at its end).
void enter_line(bool from_console);

// Reads the named file whole, then enters its lines into the program;
// [replace]: empties the program first, once the whole file is read, so that
// a file that cannot be read, or is too long to be a program, leaves the
// program as it was. Returns false when the file cannot be read or a stop
// was requested while its lines were entered.
bool load_program_file(const char* name, bool replace);

// The main loop; returns when EXIT is carried out.
void command_loop();

// Returns every piece of interpreter state to what it is at power-on, then
// clears the screen and empties the program. Tests begin with it too.
void reset_interpreter();

// Power-on and the banner; start-up calls it once, after the window thread
// has started.
void start_interpreter();
