// A plain detokenizer: each token has one fixed form, every other byte is
// written as it is. Each piece goes out through its own write_text call and
// the listing stops at the first call that reports a failure; a file's
// buffered writes may fail only when it is flushed or closed, which SAVE
// checks too.
#include "interpreter/lister.h"

#include "interpreter/interpreter_state.h"
#include "interpreter/line_format.h"
#include "interpreter/program_store.h"

// Writes the raw text of a comment up to its END_OF_LINE; returns where it ends.
static const uint8_t* write_comment(FILE* output, const uint8_t* p, bool* ok) {
  while (*ok && *p != END_OF_LINE) *ok = write_text(output, "%c", *p++);
  return p;
}

static bool write_body(FILE* output, const uint8_t* p) {
  bool ok = true;
  while (ok) {
    uint8_t c = *p++;
    if (c == END_OF_LINE) {
      // Program files end their lines with CR LF on every platform.
      return write_text(output, output == CONSOLE ? "\n" : "\r\n");
    }
    if (c == TOKEN_DEC) {
      ok = write_text(output, "%u", unsigned(read_u16(p)));
      p += 2;
    } else if (c == TOKEN_HEX) {
      ok = write_text(output, "0x%x", unsigned(read_u16(p)));
      p += 2;
    } else if (c == TOKEN_STR) {
      const char* text = reinterpret_cast<const char*>(p);
      ok = write_text(output, "\"%s\"", text);
      while (*p++ != 0) {
      }
    } else if (c == COMMENT_QUOTE) {
      ok = write_text(output, "'");
      p = write_comment(output, p, &ok);
    } else if (c == TOKEN_REM) {
      ok = write_text(output, "rem");
      p = write_comment(output, p, &ok);
    } else if (c >= 0x80) {
      const char* keyword = keyword_for_code(c);
      ok = keyword ? write_text(output, "%s", keyword) : write_text(output, "[?%x?]", unsigned(c));
    } else {
      ok = write_text(output, "%c", c);
    }
  }
  return false;
}

bool list_lines(FILE* output, uint16_t from, uint16_t to) {
  for (uint8_t* line = find_line_at_or_after(from); read_u16(line) != 0; line = next_line(line)) {
    uint16_t number = read_u16(line);
    if (number > to) return true;
    if (!write_text(output, "%u", unsigned(number))) return false;
    if (!write_body(output, line + 2)) return false;
  }
  return true;
}

void list_statement() {
  skip_blanks();
  uint8_t c = *exec_pointer;
  uint16_t from = 1;
  uint16_t to = LAST_LINE_NUMBER;
  if (at_statement_end(c)) {
    list_lines(CONSOLE, from, to);
    return;
  }
  // Only literal decimal constants count as bounds; nothing is evaluated.
  if (c == TOKEN_DEC) {
    from = read_u16(exec_pointer + 1);
    exec_pointer += 3;
    skip_blanks();
    c = *exec_pointer;
  }
  if (c == '-') {
    exec_pointer++;
    skip_blanks();
    if (*exec_pointer == TOKEN_DEC) {
      to = read_u16(exec_pointer + 1);
      exec_pointer += 3;
    }
  } else {
    to = from;
  }
  list_lines(CONSOLE, from, to);
}
