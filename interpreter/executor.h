// The statement loop: runs tokenized statements in place, from the typed
// line in line_buffer or from the stored program, tests the break button
// before every statement and returns as soon as a stop is requested.
#pragma once
#include <cstdint>

#include "interpreter/line_format.h"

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

inline void skip_blanks() { exec_pointer = skip_blanks_at(exec_pointer); }

// Steps over [byte] after optional blanks at exec_pointer, or reports a
// syntax error and returns false.
bool expect(uint8_t byte);

// Runs statements until the typed line ends or a stop is requested.
void exec_statements();

// In running mode reads the line number at exec_pointer into current_line and
// steps past it; in direct mode sets current_line to 0.
void fetch_line_number();

// "Break in": requests a stop and, in a running program, keeps its place.
void break_execution();

// Parses "= expression" at [p] and stores the value at [location]; returns
// where the statement ends.
uint8_t* assign_variable(uint8_t* p, uint8_t* location);

// The comment statement, for "rem" and "'".
void comment_statement();
