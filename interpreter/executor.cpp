// The statement loop and the statement table. Blanks, tabs and ":" are empty
// statements, so no separator is needed between statements, and the break
// test comes before every statement-start byte.
#include "interpreter/executor.h"

#include "device/console.h"
#include "device/keypad.h"
#include "interpreter/command_loop.h"
#include "interpreter/control_flow.h"
#include "interpreter/expressions.h"
#include "interpreter/lister.h"
#include "interpreter/line_format.h"
#include "interpreter/output_statements.h"
#include "interpreter/program_files.h"
#include "interpreter/run_control.h"

uint8_t* exec_pointer = nullptr;
bool direct_mode = true;
uint16_t current_line = 0;
uint8_t* continue_pointer = nullptr;
uint8_t ended_line[1] = {END_OF_LINE};

// ORDER statement tokens, 0x80 to 0x97.
const StatementRoutine statement_table[24] = {
    if_statement,         // 0x80 if
    print_statement,      // 0x81 print
    locate_statement,     // 0x82 locate
    cls_statement,        // 0x83 cls
    goto_statement,       // 0x84 goto
    gosub_statement,      // 0x85 gosub
    return_statement,     // 0x86 return
    for_statement,        // 0x87 for
    next_statement,       // 0x88 next
    end_statement,        // 0x89 end
    break_statement,      // 0x8A break
    comment_statement,    // 0x8B rem
    new_statement,        // 0x8C new
    list_statement,       // 0x8D list
    run_statement,        // 0x8E run
    cont_statement,       // 0x8F cont
    save_statement,       // 0x90 save
    load_statement,       // 0x91 load
    merge_statement,      // 0x92 merge
    randomize_statement,  // 0x93 randomize
    exit_statement,       // 0x94 exit
    debug_statement,      // 0x95 debug
    waitvb_statement,     // 0x96 waitvb
    files_statement,      // 0x97 files
};

void fetch_line_number() {
  if (direct_mode) {
    current_line = 0;
    return;
  }
  current_line = read_u16(exec_pointer);
  exec_pointer += 2;
}

void break_execution() {
  write_text(CONSOLE, "Break in %u\a\n", unsigned(current_line));
  stop_requested = true;
  pending_action = ACTION_STOP;
  if (!direct_mode) continue_pointer = exec_pointer;
}

// The break button is down. A second Ctrl-C that nothing could take means
// the user wants out of a program that no break can reach.
static void take_break() {
  if (console_quit_requested()) {
    stop_requested = true;
    pending_action = ACTION_EXIT;
    return;
  }
  take_console_break();
  break_execution();
}

void assign_variable(uint8_t* location) {
  skip_blanks();
  if (*exec_pointer != '=') {
    report_error(ERROR_SYNTAX);
    return;
  }
  exec_pointer++;
  int16_t value = eval_expression();
  if (stop_requested) return;
  store_value(location, value);
}

void comment_statement() { exec_pointer = const_cast<uint8_t*>(skip_comment(exec_pointer)); }

// Runs the statement that starts with [c], exec_pointer just past it.
static inline void exec_one(uint8_t c) {
  if (c >= 'A' && c <= 'Z') {
    assign_variable(variable_location(&globals[c - 'A']));
  } else if (c >= 'a' && c <= 'z') {
    assign_variable(variable_location(&locals[c - 'a']));
  } else if (c >= FIRST_STATEMENT_TOKEN && c <= LAST_STATEMENT_TOKEN) {
    statement_table[c - FIRST_STATEMENT_TOKEN]();
  } else if (c == '@') {
    uint8_t* element = parse_array_ref();
    if (element != nullptr) assign_variable(element);
  } else if (c == COMMENT_QUOTE) {
    comment_statement();
  } else if (c != ' ' && c != '\t' && c != ':') {
    report_error(ERROR_SYNTAX);
  }
}

void exec_statements() {
  for (;;) {
    fetch_line_number();
    if (!direct_mode && current_line == 0) {
      // The end marker: the program ran off its last line.
      stop_requested = true;
      pending_action = ACTION_STOP;
      return;
    }
    for (;;) {
      if (!direct_mode) continue_pointer = exec_pointer;
      if (scan_keys() & BUTTON_BREAK) {
        take_break();
        return;
      }
      uint8_t c = *exec_pointer++;
      if (c == END_OF_LINE) {
        if (direct_mode) return;
        break;  // the next stored line begins right after it
      }
      exec_one(c);
      if (stop_requested) return;
    }
  }
}
