// The lookups in the keyword table and the walks over a tokenized body.
#include "interpreter/line_format.h"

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
