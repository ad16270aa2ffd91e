// The item list: string literals, "," (a tab), ";" (nothing), chr items and
// expressions, ended by the end of the line, ":" or a remark. A list that
// does not end with "," or ";" ends with a line end.
#include "interpreter/output_statements.h"

#include <cstdio>
#include <cstring>

#include "device/console.h"
#include "device/keypad.h"
#include "device/text_screen.h"
#include "interpreter/expressions.h"
#include "interpreter/interpreter_state.h"
#include "interpreter/line_format.h"

static void write_item_text(OutputDestination destination, const char* text) {
  if (destination == TO_SCREEN)
    put_text(text);
  else
    write_text(CONSOLE, "%s", text);  // data, never a format
}

static void write_line_end(OutputDestination destination) {
  if (destination == TO_SCREEN)
    new_line();
  else
    write_text(CONSOLE, "\r\n");
}

static void write_tab(OutputDestination destination) {
  if (destination == TO_SCREEN)
    next_tab_stop();
  else
    write_text(CONSOLE, "\t");
}

void print_items(OutputDestination destination) {
  uint8_t last_item = 0;
  for (;;) {
    skip_blanks();
    uint8_t c = *exec_pointer;
    if (at_statement_end(c)) {
      if (last_item != ';' && last_item != ',') write_line_end(destination);
      return;
    }
    last_item = c;
    exec_pointer++;
    if (c == TOKEN_STR) {
      const char* text = reinterpret_cast<const char*>(exec_pointer);
      write_item_text(destination, text);
      exec_pointer += std::strlen(text) + 1;
    } else if (c == ',') {
      write_tab(destination);
    } else if (c == TOKEN_CHR) {
      uint16_t code = uint16_t(eval_expression());
      if (stop_requested) return;
      // High byte first; a zero byte ends the text, so chr 0 writes nothing.
      char text[3] = {0, 0, 0};
      if (code < 256) {
        text[0] = char(code);
      } else {
        text[0] = char(code >> 8);
        text[1] = char(code & 0xFF);
      }
      write_item_text(destination, text);
    } else if (c != ';') {
      exec_pointer--;
      int16_t value = eval_expression();
      if (stop_requested) return;
      char text[8];
      std::snprintf(text, sizeof text, "%d", value);
      write_item_text(destination, text);
    }
  }
}

// One repaint request for everything the statement wrote, even when an
// item failed after others had been written.
void print_statement() {
  print_items(TO_SCREEN);
  flush_screen();
}

// Each DEBUG goes out whole at once, line end or not: the text shows while
// the program runs on, and stands before a ^C echoed after it.
void debug_statement() {
  print_items(TO_CONSOLE);
  flush_console();
}

void locate_statement() {
  int16_t column = eval_expression();
  if (stop_requested || !expect(',')) return;
  int16_t row = eval_expression();
  if (stop_requested) return;
  set_cursor(column, row);
}

void cls_statement() {
  clear_screen();
  flush_screen();
}

// The longest frame wait, in ticks: 7.5 seconds.
constexpr int16_t WAITVB_LIMIT = 750;

void waitvb_statement() {
  int16_t ticks = eval_expression();
  if (stop_requested) return;
  if (ticks < 0 || ticks > WAITVB_LIMIT) {
    report_error(ERROR_PARAMETER);
    return;
  }
  sleep_ticks(ticks);
}
