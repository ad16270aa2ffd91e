// RUN, END, BREAK, CONT, NEW and EXIT. All but CONT only record a request
// for the command loop and stop; CONT moves execution back into the program.
#pragma once

void run_statement();
void end_statement();
void break_statement();
void cont_statement();
void new_statement();
void exit_statement();
