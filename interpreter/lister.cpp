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

// Writes the one item at [p], in its one fixed form.
static bool write_item(FILE* output, const uint8_t* p) {
  uint8_t c = *p;
  if (c == TOKEN_DEC) return write_text(output, "%u", unsigned(read_u16(p + 1)));
  if (c == TOKEN_HEX) return write_text(output, "0x%x", unsigned(read_u16(p + 1)));
  if (c == TOKEN_STR) return write_text(output, "\"%s\"", reinterpret_cast<const char*>(p + 1));
  if (c < 0x80) return write_text(output, "%c", c);
  const char* keyword = keyword_for_code(c);
  return keyword ? write_text(output, "%s", keyword) : write_text(output, "[?%x?]", unsigned(c));
}

static bool write_body(FILE* output, const uint8_t* p) {
  bool ok = true;
  while (ok && *p != END_OF_LINE) {
    if (starts_comment(*p)) {
      ok = write_text(output, "%s", *p == TOKEN_REM ? "rem" : "'");
      p = write_comment(output, p + 1, &ok);
    } else {
      ok = write_item(output, p);
      p += item_length(p);
    }
  }
  // Program files end their lines with CR LF on every platform.
  return ok && write_text(output, output == CONSOLE ? "\n" : "\r\n");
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
