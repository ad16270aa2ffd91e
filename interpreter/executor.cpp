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
const StatementRoutine statement_table[] = {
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
static_assert(sizeof statement_table / sizeof statement_table[0] ==
                  LAST_STATEMENT_TOKEN - FIRST_STATEMENT_TOKEN + 1,
              "one routine per statement token");

bool expect(uint8_t byte) {
  skip_blanks();
  if (*exec_pointer != byte) {
    report_error(ERROR_SYNTAX);
    return false;
  }
  exec_pointer++;
  return true;
}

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
  request_stop(ACTION_STOP);
  if (!direct_mode) continue_pointer = exec_pointer;
}

// The break button is down. A second Ctrl-C that nothing could take means
// the user wants out of a program that no break can reach.
static void take_break() {
  if (console_quit_requested()) {
    request_stop(ACTION_EXIT);
    return;
  }
  take_console_break();
  break_execution();
}

uint8_t* assign_variable(uint8_t* p, uint8_t* location) {
  p = skip_blanks_at(p);
  if (*p != '=') {
    report_error(ERROR_SYNTAX);
    return p;
  }
  Parsed parsed = eval_expression_at(p + 1);
  if (!stop_requested) store_value(location, parsed.value);
  return parsed.next;
}

void comment_statement() { exec_pointer = const_cast<uint8_t*>(skip_comment(exec_pointer)); }

// What a byte at the start of a statement stands for.
enum StatementKind : uint8_t {
  KIND_INVALID,  // a constant, a string, a token from 0xA0 up, other bytes: Syntax Error
  KIND_EMPTY,    // blank, tab or ":": skipped before the break test
  KIND_END_OF_LINE,
  KIND_GLOBAL,   // A to Z: an assignment
  KIND_LOCAL,    // a to z: an assignment
  KIND_ARRAY,    // @(i) = ...
  KIND_COMMENT,  // "'"
  KIND_KEYWORD,  // a statement token
};

struct StatementKinds {
  StatementKind kind[256];
  constexpr StatementKinds() : kind() {
    kind[uint8_t(' ')] = kind[uint8_t('\t')] = kind[uint8_t(':')] = KIND_EMPTY;
    kind[END_OF_LINE] = KIND_END_OF_LINE;
    for (int c = 'A'; c <= 'Z'; c++) kind[c] = KIND_GLOBAL;
    for (int c = 'a'; c <= 'z'; c++) kind[c] = KIND_LOCAL;
    kind[uint8_t('@')] = KIND_ARRAY;
    kind[COMMENT_QUOTE] = KIND_COMMENT;
    for (int c = FIRST_STATEMENT_TOKEN; c <= LAST_STATEMENT_TOKEN; c++) kind[c] = KIND_KEYWORD;
  }
};
constexpr StatementKinds statement_kinds;

// Reads the line number at [p] into current_line; false at the end marker,
// where the program has run off its last line and stops without a message.
static bool begin_stored_line(uint8_t*& p) {
  current_line = read_u16(p);
  p += 2;
  if (current_line != 0) return true;
  request_stop(ACTION_STOP);
  return false;
}

void exec_statements() {
  // The position lives in a register here and in exec_pointer only while a
  // statement routine, which reads it there, runs.
  uint8_t* p = exec_pointer;
  if (direct_mode)
    current_line = 0;
  else if (!begin_stored_line(p))
    return;
  for (;;) {
    // Empty statements do nothing but move on, so resuming at any of them is
    // resuming at the statement after them: the break test and the resume
    // position of that statement stand for theirs.
    while (statement_kinds.kind[*p] == KIND_EMPTY) p++;
    if (!direct_mode) continue_pointer = p;
    if (scan_keys() & BUTTON_BREAK) {
      exec_pointer = p;
      take_break();
      return;
    }
    uint8_t c = *p++;
    switch (statement_kinds.kind[c]) {
      case KIND_END_OF_LINE:
        // A typed line is done; a stored line is followed by the next one.
        if (direct_mode || !begin_stored_line(p)) {
          exec_pointer = p;
          return;
        }
        continue;
      case KIND_GLOBAL: p = assign_variable(p, variable_location(&globals[c - 'A'])); break;
      case KIND_LOCAL: p = assign_variable(p, variable_location(&locals[c - 'a'])); break;
      case KIND_KEYWORD:
        exec_pointer = p;
        statement_table[c - FIRST_STATEMENT_TOKEN]();
        p = exec_pointer;
        break;
      case KIND_ARRAY: {
        exec_pointer = p;
        uint8_t* element = parse_array_ref();
        p = exec_pointer;
        if (element != nullptr) p = assign_variable(p, element);
        break;
      }
      case KIND_COMMENT: p = const_cast<uint8_t*>(skip_comment(p)); break;
      default: report_error(ERROR_SYNTAX); break;
    }
    if (stop_requested) {
      exec_pointer = p;
      return;
    }
  }
}
