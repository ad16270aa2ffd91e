// The statement loop: runs tokenized statements in place, from the typed
// line in line_buffer or from the stored program, tests the break button
// before every statement and returns as soon as a stop is requested.
#pragma once
#include <cstdint>

#include "interpreter/line_format.h"

// The cursor convention. The statement loop keeps the position of execution
// in a local cursor; the statements it runs most and the evaluator take that
// cursor and return the next one (the ..._at routines), and none of them
// reads exec_pointer. exec_pointer is current only where the loop hands over
// to code that reads it: a statement_table routine (set before the call,
// read back after it), the break, and the loop's return to its caller.
// save_position is that one copy-back.

// The next byte to execute, in line_buffer or in program_area.
extern uint8_t* exec_pointer;
// True while a typed line runs, false while the stored program runs.
extern bool direct_mode;
// The stored line being run, 0 in direct mode; every message names it.
extern uint16_t current_line;
// Where CONT resumes; nullptr when the program cannot continue.
extern uint8_t* continue_pointer;

// A body of one END_OF_LINE. A position that may no longer be trusted is
// sent here, so the typed line it belonged to counts as ended.
extern uint8_t ended_line[1];

using StatementRoutine = void (*)();
// One routine per statement token, FIRST_STATEMENT_TOKEN to LAST_STATEMENT_TOKEN.
extern const StatementRoutine statement_table[LAST_STATEMENT_TOKEN - FIRST_STATEMENT_TOKEN + 1];

inline void save_position(uint8_t* p) { exec_pointer = p; }

inline void skip_blanks() { exec_pointer = skip_blanks_at(exec_pointer); }

// Steps over [byte] after optional blanks at [p]: returns the position past
// it, or reports a syntax error and returns nullptr.
uint8_t* expect_at(uint8_t* p, uint8_t byte);
// The same at exec_pointer, which it moves past [byte]; false on the error.
bool expect(uint8_t byte);

// Clears the position of execution and current_line, for a reset of the
// runtime; where CONT resumes is forget_saved_positions' to clear.
void reset_executor();

// Runs statements until the typed line ends or a stop is requested.
void exec_statements();

// "Break in": requests a stop and, in a running program, keeps its place.
void break_execution();

// "Break in" from inside a statement, which is abandoned: a stop, with
// continue_pointer left at the statement's start, where the statement loop
// put it, so that CONT runs the whole statement again.
void break_abandoning_statement();

// The comment statement, for "rem" and "'".
void comment_statement();
