// The break's report and the taking of its press.
#include "interpreter/breaks.h"

#include "device/console.h"
#include "device/keypad.h"
#include "interpreter/interpreter_state.h"

void report_break() {
  // The session is ending (the console was told to end): everything stops as
  // EXIT stops it, with nothing more to say.
  if (console_end_requested()) {
    request_stop(ACTION_EXIT);
    return;
  }
  write_text(CONSOLE, "Break in %u\a\n", unsigned(current_line));
  request_stop(ACTION_STOP);
}

void break_execution() {
  report_break();
  if (!direct_mode) continue_pointer = exec_pointer;
}

void take_break() {
  take_break_press();
  report_break();
}

bool break_if_button_down() {
  if (!break_button_down()) return false;
  take_break();
  return true;
}

// Until the evaluator's WAIT calls report_break itself.
void break_abandoning_statement() { report_break(); }
