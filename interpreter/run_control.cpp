// The statements that start, stop, resume and end programs.
#include "interpreter/run_control.h"

#include "interpreter/breaks.h"
#include "interpreter/expressions.h"
#include "interpreter/interpreter_state.h"
#include "interpreter/line_format.h"

void run_statement() {
  skip_blanks();
  uint8_t c = *exec_pointer;
  if (at_statement_end(c)) {
    run_start_line = 0;
    request_stop(ACTION_RUN);
    return;
  }
  // Steps past the marker so that exec_pointer stands on the name's first character; the tokenizer
  // closed the name with a 0 byte.
  if (c == TOKEN_STR) {
    exec_pointer++;
    request_file_action(ACTION_RUN_FILE);
    return;
  }
  int16_t line = eval_expression();
  if (stop_requested) return;
  // RUN 0 leaves the same request as a bare RUN; -1 becomes 65535, above the last line number,
  // 32767.
  run_start_line = uint16_t(line);
  request_stop(ACTION_RUN);
}

void end_statement() { request_stop(ACTION_STOP); }

void break_statement() { break_execution(); }

void cont_statement() {
  if (continue_pointer == nullptr) {
    report_error(ERROR_CANT_CONTINUE);
    return;
  }
  // No stop is requested, so execution carries on from here, now as program text.
  exec_pointer = continue_pointer;
  direct_mode = false;
}

void new_statement() { request_stop(ACTION_NEW); }

void exit_statement() { request_stop(ACTION_EXIT); }
