// The interpreter's outer frame: the command loop that carries out what
// statements request, the read-eval loop for the console and for program
// files, the one way errors are reported, and the one output routine.
#pragma once
#include <cstdint>
#include <cstdio>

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

// ORDER: indexes error_messages in command_loop.cpp.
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

// Prints the message of [error] with current_line and requests ACTION_STOP.
// [wanted_line] is used only by ERROR_LINE_NOT_FOUND.
void report_error(ErrorCode error, uint16_t wanted_line = 0);

// Clears variables, control stack, positions, current_line and the seed.
void reset_runtime();

// Places the program at line [line] (0: the first) for the command loop.
void start_run(uint16_t line);

// Reads and runs lines from [source] (CONSOLE or an open file) until a stop
// is requested or, for a file, until its end.
void read_eval_loop(FILE* source);

// Tokenizes input_buffer, then stores it as a program line or runs it as a
// direct line. [from_console]: a stored line resets the runtime at once
// (a file resets it once, at its end).
void enter_line(bool from_console);

// The main loop; returns when EXIT is carried out.
void command_loop();

// Returns every piece of interpreter state to what it is at power-on, then
// clears the screen and empties the program. Tests begin with it too.
void reset_interpreter();

// Power-on and the banner; start-up calls it once, after the window thread
// has started.
void start_interpreter();
