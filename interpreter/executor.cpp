// The statement loop and the statement table. Blanks, tabs and ":" are empty
// statements, so no separator is needed between statements, and the break
// test comes before every statement-start byte.
#include "interpreter/executor.h"

#include <utility>

#include "device/keypad.h"
#include "interpreter/breaks.h"
#include "interpreter/control_flow.h"
#include "interpreter/expressions.h"
#include "interpreter/lister.h"
#include "interpreter/line_format.h"
#include "interpreter/output_statements.h"
#include "interpreter/program_files.h"
#include "interpreter/random_numbers.h"
#include "interpreter/run_control.h"

// ORDER statement tokens, from 0x80 up. The empty rows are the statements
// the loop runs itself, on its own cursor (their StatementKind below): IF,
// GOTO, GOSUB, RETURN, FOR, NEXT and REM.
using StatementRoutine = void (*)();
static constexpr StatementRoutine statement_table[] = {
    nullptr,              // 0x80 if
    print_statement,      // 0x81 print
    locate_statement,     // 0x82 locate
    cls_statement,        // 0x83 cls
    nullptr,              // 0x84 goto
    nullptr,              // 0x85 gosub
    nullptr,              // 0x86 return
    nullptr,              // 0x87 for
    nullptr,              // 0x88 next
    end_statement,        // 0x89 end
    break_statement,      // 0x8A break
    nullptr,              // 0x8B rem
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
constexpr size_t STATEMENT_ROUTINES = sizeof statement_table / sizeof statement_table[0];
static_assert(STATEMENT_ROUTINES == LAST_STATEMENT_TOKEN - FIRST_STATEMENT_TOKEN + 1,
              "one routine per statement token");

// Calls the routine of row [row] of statement_table. In the browser each
// row's routine is called as the constant it is, directly: the browser's
// compiler guesses the target of an indirect call from the calls it has
// seen, and a statement of another kind undid its guess and the code built
// on it, which slowed every other run of a program by a third. Elsewhere a
// direct call would bring every routine into the statement loop.
#ifdef __EMSCRIPTEN__
template <size_t... ROWS>
static void call_statement_rows(size_t row, std::index_sequence<ROWS...>) {
  ((row == ROWS ? statement_table[ROWS]() : void()), ...);
}
static inline void call_statement_routine(size_t row) {
  call_statement_rows(row, std::make_index_sequence<STATEMENT_ROUTINES>());
}
#else
static inline void call_statement_routine(size_t row) { statement_table[row](); }
#endif

// What a byte at the start of a statement stands for. The statements a
// program runs most have kinds of their own, so that they are dispatched
// once, straight from this table, and run on the loop's cursor.
enum StatementKind : uint8_t {
  KIND_INVALID,  // a constant, a string, a token from 0xA0 up, other bytes: Syntax Error
  KIND_EMPTY,    // blank, tab or ":": skipped before the break test
  KIND_END_OF_LINE,
  KIND_GLOBAL,   // A to Z: an assignment
  KIND_LOCAL,    // a to z: an assignment
  KIND_ARRAY,    // @(i) = ...
  KIND_COMMENT,  // "'" and "rem"
  KIND_IF,
  KIND_GOTO,
  KIND_GOSUB,
  KIND_RETURN,
  KIND_FOR,
  KIND_NEXT,
  KIND_TABLE,    // any other statement token: through statement_table
};

struct StatementKinds {
  StatementKind kind[256];
  constexpr StatementKinds() : kind() {
    for (int c = 0; c < 256; c++)
      if (is_empty_statement(uint8_t(c))) kind[c] = KIND_EMPTY;
    kind[END_OF_LINE] = KIND_END_OF_LINE;
    for (int c = 'A'; c <= 'Z'; c++) kind[c] = KIND_GLOBAL;
    for (int c = 'a'; c <= 'z'; c++) kind[c] = KIND_LOCAL;
    kind[uint8_t('@')] = KIND_ARRAY;
    kind[COMMENT_QUOTE] = KIND_COMMENT;
    for (int c = FIRST_STATEMENT_TOKEN; c <= LAST_STATEMENT_TOKEN; c++) kind[c] = KIND_TABLE;
    kind[TOKEN_REM] = KIND_COMMENT;
    kind[TOKEN_IF] = KIND_IF;
    kind[TOKEN_GOTO] = KIND_GOTO;
    kind[TOKEN_GOSUB] = KIND_GOSUB;
    kind[TOKEN_RETURN] = KIND_RETURN;
    kind[TOKEN_FOR] = KIND_FOR;
    kind[TOKEN_NEXT] = KIND_NEXT;
  }
};
constexpr StatementKinds statement_kinds;

// Reads the line number at [p] into current_line; false at the end marker,
// where the program has run off its last line and stops without a message.
static inline bool begin_stored_line(uint8_t*& p) {
  current_line = read_u16(p);
  p += 2;
  if (current_line != 0) return true;
  request_stop(ACTION_STOP);
  return false;
}

// "= expression" at [p], stored at [location] unless it fails; returns where
// the statement ends. The target is located first: nothing in an expression
// can move it.
static inline __attribute__((always_inline)) uint8_t* assign_at(uint8_t* p, uint8_t* location) {
  uint8_t* after = expect_at(p, '=');
  if (after == nullptr) return skip_blanks_at(p);
  Parsed parsed = eval_assigned_at(after);
  if (!stop_requested) store_value(location, parsed.value);
  return parsed.next;
}

// Where CONT resumes: while the stored program runs, continue_pointer is the
// start of the statement that stopped it. The loop keeps that start in a
// local and writes it only where it can be read or where the program gives
// way to the typed line: before a statement_table routine (CONT reads it,
// BREAK sets it), in RETURN and NEXT when they go back into the typed line,
// which leaves it as it was, at the break test and at every stop.
// No other statement changes the mode, and none that fails has changed it,
// so direct_mode at each of these points is what it was at the start.
static inline void keep_resume_position(uint8_t* statement) {
  if (!direct_mode) continue_pointer = statement;
}

void exec_statements() {
  uint8_t* p = exec_pointer;
  if (direct_mode)
    current_line = 0;
  else if (!begin_stored_line(p))
    return;
  for (;;) {
    // Empty statements do nothing but move on, so resuming at any of them is
    // resuming at the statement after them: the break test and the resume
    // position of that statement stand for theirs.
    StatementKind kind = statement_kinds.kind[*p];
    // One test sends the kinds below KIND_GLOBAL, line ends, empty
    // statements and the invalid bytes, the rare last, out of every
    // statement's way.
    while (kind <= KIND_END_OF_LINE) {
      if (kind == KIND_EMPTY) {
        // Nearly every run of them is a ":" and the blank typed after it,
        // which one step passes; a longer run goes round again. An inner
        // loop for the rest made the page's statement loop 10-20% slower.
        p += 1 + (p[1] == ' ');
        kind = statement_kinds.kind[*p];
        continue;
      }
      // The end of a stored line that another line follows is no statement:
      // the next line's first statement has the break test. The end of a
      // typed line and of the last line keep theirs, so that a Ctrl-C that
      // comes during the last statement is taken here, not by the next typed
      // line. Invalid bytes go on to their error.
      if (kind != KIND_END_OF_LINE || direct_mode || read_u16(p + 1) == 0) break;
      current_line = read_u16(p + 1);
      p += 3;
      // Nearly every line keeps the blank typed after its number.
      p += *p == ' ';
      kind = statement_kinds.kind[*p];
    }
    uint8_t* statement = p;
    if (break_button_down()) {
      keep_resume_position(statement);
      write_back_cursor(p);
      take_break();
      return;
    }
    uint8_t c = *p++;
    switch (kind) {
      case KIND_END_OF_LINE:
        // A typed line is done; the stored program has run off its last line.
        if (!direct_mode) begin_stored_line(p);
        keep_resume_position(statement);
        write_back_cursor(p);
        return;
      case KIND_GLOBAL: p = assign_at(p, variable_location(&global_named(c))); break;
      case KIND_LOCAL: p = assign_at(p, variable_location(&local_named(c))); break;
      case KIND_ARRAY: {
        ArrayRef ref = parse_array_ref_at(p);
        p = ref.element != nullptr ? assign_at(ref.next, ref.element) : ref.next;
        break;
      }
      case KIND_COMMENT: p = const_cast<uint8_t*>(skip_comment(p)); break;
      case KIND_IF: p = if_at(p); break;
      case KIND_GOTO: p = goto_at(p); break;
      case KIND_GOSUB: p = gosub_at(p); break;
      case KIND_RETURN: p = return_at(p, statement); break;
      case KIND_FOR: p = for_at(p); break;
      case KIND_NEXT: p = next_at(p, statement); break;
      case KIND_TABLE:
        keep_resume_position(statement);
        write_back_cursor(p);
        call_statement_routine(c - FIRST_STATEMENT_TOKEN);
        p = exec_pointer;
        if (stop_requested) return;
        continue;
      case KIND_INVALID: report_error(ERROR_SYNTAX); break;
      // Every byte has one of the kinds above, EMPTY being skipped; telling
      // the compiler so spares each statement a range test before the jump.
      default: __builtin_unreachable();
    }
    if (stop_requested) {
      keep_resume_position(statement);
      write_back_cursor(p);
      return;
    }
  }
}
