// The state every statement shares and the routines every statement uses to
// report and stop: the stop pair, the line buffers, where execution stands,
// the one output routine and the one way to print a message. It sits at the
// bottom of the interpreter: it includes nothing of it but the line format.
#pragma once
#include <cstdint>
#include <cstdio>

#include "interpreter/line_format.h"

// Both hold one line: 255 characters and a NUL, or a tokenized body.
constexpr int LINE_BUFFER_SIZE = 256;

enum PendingAction : uint8_t {
  ACTION_NONE = 0,
  ACTION_STOP = 1,      // back to the prompt
  ACTION_RUN = 2,       // start_run (run_start_line)
  ACTION_RUN_FILE = 3,  // new program, load input_buffer, run it
  ACTION_NEW = 4,
  ACTION_LOAD = 5,
  ACTION_EXIT = 6,
  ACTION_MERGE = 7,
};

// ORDER: indexes error_messages in interpreter_state.cpp.
enum ErrorCode : uint8_t {
  ERROR_SYNTAX,
  ERROR_DIVIDE_BY_ZERO,
  ERROR_ARRAY_SUBSCRIPT,
  ERROR_LINE_NOT_FOUND,
  ERROR_STACK_OVERFLOW,
  ERROR_STACK_UNDERFLOW,
  ERROR_NEXT_WITHOUT_FOR,
  ERROR_OUT_OF_MEMORY,
  ERROR_LOAD,
  ERROR_CANT_CONTINUE,
  ERROR_SAVE,
  ERROR_PARAMETER,
  ERROR_COUNT,  // not an error: the number of messages
};

// ---------------------------------------------------------------------------
// The stop pair and the line buffers

// Set by every error and every request; every level of the executor and the
// evaluator tests it after each call that can fail and returns at once.
extern bool stop_requested;
// What the command loop does next; set together with stop_requested.
extern PendingAction pending_action;
// The raw text of the line read, or the file name for a file request.
extern char input_buffer[LINE_BUFFER_SIZE];
// The tokenized form of the line read; a typed direct line runs in place here.
extern uint8_t line_buffer[LINE_BUFFER_SIZE];
// Counts the lines tokenized into line_buffer, so that a position saved in
// it can tell whether the line it belongs to is still there.
extern uint32_t line_buffer_serial;
// The line RUN asked for; 0 means the first line.
extern uint16_t run_start_line;

// ---------------------------------------------------------------------------
// Where execution stands
//
// The cursor convention. The statement loop keeps the position of execution
// in a local cursor; the statements it runs most and the evaluator take that
// cursor and return the next one (the ..._at routines), and none of them
// reads exec_pointer. exec_pointer is current only where the loop hands over
// to code that reads it: a statement_table routine (set before the call,
// read back after it), the break, and the loop's return to its caller.
// write_back_cursor is that one copy-back.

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

// Writes the loop's cursor [p] back to exec_pointer, at one of the moments
// named above.
inline void write_back_cursor(uint8_t* p) { exec_pointer = p; }

inline void skip_blanks() { exec_pointer = skip_blanks_at(exec_pointer); }

// ---------------------------------------------------------------------------
// Output, errors and stops

// The destination of write_text that is not a file.
constexpr FILE* CONSOLE = nullptr;

// Formats into at most 255 characters and writes them to [destination], the
// console or an open file. Console output is written at once. Returns false
// when a write to the file failed.
bool write_text(FILE* destination, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

// The one way to ask the command loop for [action]: records it and sets
// stop_requested, so that every level unwinds to the loop.
void request_stop(PendingAction action);

// Copies the string literal at exec_pointer (just past TOKEN_STR) into
// input_buffer as a file name and requests [action]: the way RUN, LOAD and
// MERGE with a file name hand their file to the command loop.
void request_file_action(PendingAction action);

// Prints the message of [error] with current_line and requests ACTION_STOP.
// [wanted_line] is used only by ERROR_LINE_NOT_FOUND.
void report_error(ErrorCode error, uint16_t wanted_line = 0);

// Steps over [byte] after optional blanks at [p]: returns the position past
// it, or reports a syntax error and returns nullptr.
uint8_t* expect_past_blanks_at(uint8_t* p, uint8_t byte);
// The byte is nearly always there at once, tested in the caller.
inline uint8_t* expect_at(uint8_t* p, uint8_t byte) { return *p == byte ? p + 1 : expect_past_blanks_at(p, byte); }
// The same at exec_pointer, which it moves past [byte]; false on the error.
bool expect(uint8_t byte);

// report_break (breaks.h), under the name the evaluator's WAIT still calls.
void break_abandoning_statement();

// Clears the position of execution and current_line, for a reset of the
// runtime; where CONT resumes is forgotten with the other saved positions.
void reset_execution_position();

// Power-on: no request, no stop, RUN's line forgotten.
void reset_interpreter_state();
