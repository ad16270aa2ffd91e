// The break: what stops the interpreter when the break button is down (its
// key, or a Ctrl-C at the console) or a BREAK statement runs, and the one
// report of it, "Break in N". The key pad (device/keypad.h) says whether the
// button is down; the statement loop asks it before every statement, and the
// routines here take the press and break.
#pragma once

// "Break in N" and a stop. The statement under way, if any, is abandoned:
// continue_pointer is left for the statement loop, which sets it to the
// statement's start at every stop, so that CONT runs the whole statement
// again. When the session is to end (console_end_requested), the break
// requests EXIT instead, silently.
void report_break();

// The BREAK statement: report_break, and in a running program CONT goes on
// after it.
void break_execution();

// The break of the break button, once a test has found it down: the press
// is taken (take_break_press), so that one press stops the program once and
// is not left for the next line, then report_break.
void take_break();

// The break test outside the statement loop, for work that goes on without
// statements (a file's lines going in, a write that a Ctrl-C ended): when
// the break button is down, take_break. True on a break.
bool break_if_button_down();
