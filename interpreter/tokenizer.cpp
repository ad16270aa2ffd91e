// A single left-to-right pass with one byte of lookahead. Blanks, tabs and
// punctuation are copied as they are, so a listing shows the user's spacing.
#include "interpreter/tokenizer.h"

#include <cstring>

#include "interpreter/interpreter_state.h"
#include "interpreter/line_format.h"

// The output side of the pass. A line of one-digit numbers grows to about
// twice its typed length, so every write is checked against the buffer.
struct TokenWriter {
  uint8_t* next;
  uint8_t* end;

  bool put(uint8_t byte) {
    if (next == end) return false;
    *next++ = byte;
    return true;
  }
  bool put_value(uint8_t marker, uint16_t value) {
    return put(marker) && put(uint8_t(value & 0xFF)) && put(uint8_t(value >> 8));
  }
};

static bool is_letter(uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
static bool is_digit(uint8_t c) { return c >= '0' && c <= '9'; }

static int hex_digit_value(uint8_t c) {
  if (is_digit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The first row, in table order, whose whole text stands at [source].
static const KeywordRow* match_keyword(const uint8_t* source) {
  for (const KeywordRow* row = keyword_table; row->code != 0; row++) {
    const uint8_t* text = reinterpret_cast<const uint8_t*>(row->text);
    int i = 0;
    while (text[i] != 0 && to_lower_ascii(source[i]) == to_lower_ascii(text[i])) i++;
    if (text[i] == 0) return row;
  }
  return nullptr;
}

// Copies the rest of a comment raw, then closes the body.
static bool copy_raw_rest(TokenWriter& out, const uint8_t* source) {
  while (*source != 0)
    if (!out.put(*source++)) return false;
  return out.put(END_OF_LINE);
}

static bool fail() {
  report_error(ERROR_SYNTAX);
  return false;
}

bool tokenize_line(uint8_t* destination, const char* source_text) {
  const uint8_t* text = reinterpret_cast<const uint8_t*>(source_text);
  TokenWriter out{destination, destination + LINE_BUFFER_SIZE};
  for (;;) {
    uint8_t c = *text;
    if (c == 0) {
      if (!out.put(END_OF_LINE)) return fail();
      return true;
    }
    if (c == ' ' || c == '\t') {
      if (!out.put(c)) return fail();
      text++;
    } else if (c < 0x20) {
      return fail();
    } else if (c == '0' && text[1] == 'x') {
      text += 2;
      uint16_t value = 0;
      // Only the last four digits count: the value wraps without a check.
      for (int digit; (digit = hex_digit_value(*text)) >= 0; text++)
        value = uint16_t(value * 16 + digit);
      if (!out.put_value(TOKEN_HEX, value)) return fail();
    } else if (is_digit(c)) {
      int value = c - '0';
      for (text++; is_digit(*text); text++) {
        value = value * 10 + (*text - '0');
        if (value > LAST_LINE_NUMBER) return fail();
      }
      if (!out.put_value(TOKEN_DEC, uint16_t(value))) return fail();
    } else if (is_letter(c) && !is_letter(text[1])) {
      if (!out.put(c)) return fail();
      text++;
    } else if (is_letter(c)) {
      const KeywordRow* row = match_keyword(text);
      if (row == nullptr) return fail();
      if (!out.put(row->code)) return fail();
      text += std::strlen(row->text);
      if (row->code == TOKEN_REM)
        return copy_raw_rest(out, text) || fail();
    } else if (c == COMMENT_QUOTE) {
      return copy_raw_rest(out, text) || fail();
    } else if (c == '"') {
      if (!out.put(TOKEN_STR)) return fail();
      for (text++; *text != '"'; text++) {
        if (*text == 0) return fail();
        if (!out.put(*text)) return fail();
      }
      if (!out.put(0)) return fail();
      text++;
    } else {
      if (!out.put(c)) return fail();
      text++;
    }
  }
}
