// RUN, END, BREAK, CONT, NEW and EXIT. All but CONT only record a request
// for the command loop and stop; CONT moves execution back into the program.
#pragma once
#include "interpreter/interpreter_state.h"

void run_statement();
void end_statement();
void break_statement();
void cont_statement();
void new_statement();
void exit_statement();

// Copies the string literal at exec_pointer (just past TOKEN_STR) into
// input_buffer as a file name and requests [action].
void request_file_action(PendingAction action);
