// The keyword table and the walks over a tokenized body.
#include "interpreter/line_format.h"

// ORDER MATCHES: the tokenizer takes the first row whose text is a prefix of
// the typed text, so a keyword must stand before any shorter keyword that is
// a prefix of it ("waitvb" before "wait", the "scan_" constants before "scan").
const KeywordRow keyword_table[48] = {
    {TOKEN_IF, "if"},
    {TOKEN_PRINT, "print"},
    {TOKEN_LOCATE, "locate"},
    {TOKEN_CLS, "cls"},
    {TOKEN_GOTO, "goto"},
    {TOKEN_GOSUB, "gosub"},
    {TOKEN_RETURN, "return"},
    {TOKEN_FOR, "for"},
    {TOKEN_NEXT, "next"},
    {TOKEN_END, "end"},
    {TOKEN_BREAK, "break"},
    {TOKEN_REM, "rem"},
    {TOKEN_NEW, "new"},
    {TOKEN_LIST, "list"},
    {TOKEN_RUN, "run"},
    {TOKEN_CONT, "cont"},
    {TOKEN_SAVE, "save"},
    {TOKEN_LOAD, "load"},
    {TOKEN_MERGE, "merge"},
    {TOKEN_RANDOMIZE, "randomize"},
    {TOKEN_EXIT, "exit"},
    {TOKEN_DEBUG, "debug"},
    {TOKEN_WAITVB, "waitvb"},  // before "wait"
    {TOKEN_FILES, "files"},
    {TOKEN_AND, "and"},
    {TOKEN_OR, "or"},
    {TOKEN_XOR, "xor"},
    {TOKEN_NOT, "not"},
    {TOKEN_WAIT, "wait"},
    {TOKEN_RND, "rnd"},
    {TOKEN_ABS, "abs"},
    {TOKEN_TICK, "tick"},
    {0xD0, "scan_a"},
    {0xD1, "scan_b"},
    {0xD2, "scan_x1"},
    {0xD3, "scan_x2"},
    {0xD4, "scan_x3"},
    {0xD5, "scan_x4"},
    {0xD6, "scan_y1"},
    {0xD7, "scan_y2"},
    {0xD8, "scan_y3"},
    {0xD9, "scan_y4"},
    {TOKEN_SCAN, "scan"},  // after every "scan_" constant
    {TOKEN_THEN, "then"},
    {TOKEN_CHR, "chr"},
    {TOKEN_TO, "to"},
    {TOKEN_STEP, "step"},
    {0, nullptr},
};

const char* keyword_for_code(uint8_t code) {
  for (const KeywordRow* row = keyword_table; row->code != 0; row++)
    if (row->code == code) return row->text;
  return nullptr;
}

uint8_t to_lower_ascii(uint8_t byte) {
  return (byte >= 'A' && byte <= 'Z') ? uint8_t(byte + 0x20) : byte;
}

const uint8_t* skip_to_line_end(const uint8_t* position) {
  const uint8_t* p = position;
  for (;;) {
    switch (item_kinds.kind[*p]) {
      case ITEM_END: return p;
      case ITEM_COMMENT: return skip_comment(p + 1);
      case ITEM_BYTE: p++; break;
      default: p += item_length(p); break;
    }
  }
}
