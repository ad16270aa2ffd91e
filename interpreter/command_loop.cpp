// The command loop, the read-eval loop, error reporting and write_text.
// Statements never act on the interpreter's course themselves: they record a
// request and stop, and the loop here carries the request out.
#include "interpreter/command_loop.h"

#include <cstdarg>
#include <cstring>

#include "device/console.h"
#include "device/text_screen.h"
#include "interpreter/control_flow.h"
#include "interpreter/executor.h"
#include "interpreter/expressions.h"
#include "interpreter/line_format.h"
#include "interpreter/program_files.h"
#include "interpreter/program_store.h"
#include "interpreter/tokenizer.h"

#ifndef KIPLO_VERSION
#define KIPLO_VERSION "0"
#endif

bool stop_requested = false;
PendingAction pending_action = ACTION_NONE;
char input_buffer[LINE_BUFFER_SIZE];
uint8_t line_buffer[LINE_BUFFER_SIZE];
uint32_t line_buffer_serial = 0;
uint16_t run_start_line = 0;

// ORDER ErrorCode. The texts are the system's own, spelling included.
constexpr const char* error_messages[] = {
    "Syntax Error in %u\a\n",
    "Divide by 0 in %u\a\n",
    "Out of Array Subscription in %u\a\n",
    "Line Number %u not Found in %u\a\n",
    "Stack Overflow in %u\a\n",
    "Stack Underflow in %u\a\n",
    "Next without For in %u\a\n",
    "Out of memory in %u\a\n",
    "File Not Found or Load Error in %u\a\n",
    "Can't Continue in %u\a\n",
    "Save Erroor in %u\a\n",
    "Parameter Erroor in %u\a\n",
};
static_assert(sizeof error_messages / sizeof error_messages[0] == ERROR_COUNT,
              "one message per ErrorCode");

bool write_text(FILE* destination, const char* format, ...) {
  // 255 characters and the NUL: the longest text any caller makes is a string
  // literal of a full line with its quotes; anything longer is cut.
  char text[LINE_BUFFER_SIZE];
  va_list arguments;
  va_start(arguments, format);
  int formatted = vsnprintf(text, sizeof text, format, arguments);
  va_end(arguments);
  if (formatted < 0) return destination == CONSOLE;
  size_t length = size_t(formatted) < sizeof text ? size_t(formatted) : sizeof text - 1;
  if (destination == CONSOLE) {
    write_console(text, length);
    return true;
  }
  return fwrite(text, 1, length, destination) == length;
}

void request_stop(PendingAction action) {
  stop_requested = true;
  pending_action = action;
}

void report_error(ErrorCode error, uint16_t wanted_line) {
  const char* message = error_messages[error];
  if (error == ERROR_LINE_NOT_FOUND)
    write_text(CONSOLE, message, unsigned(wanted_line), unsigned(current_line));
  else
    write_text(CONSOLE, message, unsigned(current_line));
  request_stop(ACTION_STOP);
}

void reset_runtime() {
  std::memset(globals, 0, sizeof globals);
  std::memset(top_level_locals, 0, sizeof top_level_locals);
  reset_control_stack();
  exec_pointer = nullptr;
  continue_pointer = nullptr;
  current_line = 0;
  locals = top_level_locals;
  seed_random(0);
}

void start_run(uint16_t line) {
  uint8_t* start = program_area;
  if (line != 0) {
    start = find_line(line);
    if (start == nullptr) {
      report_error(ERROR_LINE_NOT_FOUND, line);
      return;
    }
  }
  reset_runtime();
  exec_pointer = start;
  direct_mode = false;
}

void enter_line(bool from_console) {
  line_buffer_serial++;
  if (!tokenize_line(line_buffer, input_buffer)) {
    stop_requested = false;  // the message is out; the next line runs in full
    return;
  }
  if (line_buffer[0] == TOKEN_DEC) {
    store_line();
    if (from_console) reset_runtime();
  } else {
    exec_pointer = line_buffer;
    exec_statements();
  }
}

// Cuts [text] at its first CR or LF.
static void cut_line_end(char* text) { text[std::strcspn(text, "\r\n")] = '\0'; }

void read_eval_loop(FILE* source) {
  if (source == CONSOLE) {
    write_text(CONSOLE, "OK\n");
    for (;;) {
      ConsoleRead got = read_console_line(input_buffer, sizeof input_buffer);
      if (got == CONSOLE_END_OF_INPUT) {
        // Nobody can type any more: leave as EXIT does.
        request_stop(ACTION_EXIT);
        return;
      }
      if (got != CONSOLE_LINE) {
        // Too long or unconvertible: refused whole, like a line that fails to tokenize.
        report_error(ERROR_SYNTAX);
        stop_requested = false;
        continue;
      }
      enter_line(true);
      if (stop_requested) return;
    }
  }
  // A file line longer than 255 bytes is read in pieces, each a line of its own.
  while (fgets(input_buffer, sizeof input_buffer, source) != nullptr) {
    cut_line_end(input_buffer);
    enter_line(false);
    if (stop_requested) return;
  }
}

void command_loop() {
  for (;;) {
    PendingAction action = pending_action;
    stop_requested = false;
    switch (action) {
      case ACTION_STOP: direct_mode = true; break;
      case ACTION_RUN: start_run(run_start_line); break;
      case ACTION_RUN_FILE:
        new_program();
        if (load_program_file(input_buffer)) start_run(0);
        break;
      case ACTION_NEW: new_program(); break;
      case ACTION_LOAD:
        new_program();
        load_program_file(input_buffer);
        break;
      case ACTION_EXIT: return;
      case ACTION_MERGE:
        direct_mode = true;
        load_program_file(input_buffer);
        break;
      default: break;
    }
    if (stop_requested) {
      // The message, if any, is out; a request made while loading is dropped.
      stop_requested = false;
      direct_mode = true;
    }
    pending_action = ACTION_NONE;
    if (!direct_mode)
      exec_statements();
    else
      read_eval_loop(CONSOLE);
  }
}

void reset_interpreter() {
  pending_action = ACTION_NONE;
  stop_requested = false;
  direct_mode = true;
  run_start_line = 0;
  std::memset(program_area, 0, sizeof program_area);
  std::memset(control_stack, 0, sizeof control_stack);
  std::memset(&text_screen, 0, sizeof text_screen);
  clear_screen();
  new_program();
}

void start_interpreter() {
  reset_interpreter();
  write_text(CONSOLE, "KIPLO Tiny BASIC version %s\n", KIPLO_VERSION);
  write_text(CONSOLE, "Free software under the MIT licence; no warranty.\n");
}
