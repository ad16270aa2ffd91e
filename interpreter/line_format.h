// The one byte form of a BASIC line: what the tokenizer writes, the store
// keeps, the executor runs in place and the lister turns back into text.
// Also the keyword table, in the order the tokenizer must match it.
#pragma once
#include <cstdint>
#include <cstring>

// Item markers. Every body ends with END_OF_LINE; the markers below it are
// followed by their data, which may hold any byte, END_OF_LINE included.
constexpr uint8_t TOKEN_DEC = 0x01;    // then a 16-bit value, 0..32767
constexpr uint8_t TOKEN_HEX = 0x02;    // then a 16-bit value, 0..0xFFFF
constexpr uint8_t TOKEN_STR = 0x03;    // then the text and a NUL
constexpr uint8_t END_OF_LINE = 0x0D;
constexpr uint8_t COMMENT_QUOTE = '\'';

// Stored lines are numbered 1 to this; the decimal constants go as far.
constexpr uint16_t LAST_LINE_NUMBER = 32767;

// Statement tokens, 0x80 up, in the order of the statement table.
constexpr uint8_t TOKEN_IF = 0x80;
constexpr uint8_t TOKEN_PRINT = 0x81;
constexpr uint8_t TOKEN_LOCATE = 0x82;
constexpr uint8_t TOKEN_CLS = 0x83;
constexpr uint8_t TOKEN_GOTO = 0x84;
constexpr uint8_t TOKEN_GOSUB = 0x85;
constexpr uint8_t TOKEN_RETURN = 0x86;
constexpr uint8_t TOKEN_FOR = 0x87;
constexpr uint8_t TOKEN_NEXT = 0x88;
constexpr uint8_t TOKEN_END = 0x89;
constexpr uint8_t TOKEN_BREAK = 0x8A;
constexpr uint8_t TOKEN_REM = 0x8B;
constexpr uint8_t TOKEN_NEW = 0x8C;
constexpr uint8_t TOKEN_LIST = 0x8D;
constexpr uint8_t TOKEN_RUN = 0x8E;
constexpr uint8_t TOKEN_CONT = 0x8F;
constexpr uint8_t TOKEN_SAVE = 0x90;
constexpr uint8_t TOKEN_LOAD = 0x91;
constexpr uint8_t TOKEN_MERGE = 0x92;
constexpr uint8_t TOKEN_RANDOMIZE = 0x93;
constexpr uint8_t TOKEN_EXIT = 0x94;
constexpr uint8_t TOKEN_DEBUG = 0x95;
constexpr uint8_t TOKEN_WAITVB = 0x96;
constexpr uint8_t TOKEN_FILES = 0x97;
constexpr uint8_t FIRST_STATEMENT_TOKEN = TOKEN_IF;
constexpr uint8_t LAST_STATEMENT_TOKEN = TOKEN_FILES;

// Tokens that only appear inside statements.
constexpr uint8_t TOKEN_AND = 0xA0;
constexpr uint8_t TOKEN_OR = 0xA1;
constexpr uint8_t TOKEN_XOR = 0xA2;
constexpr uint8_t TOKEN_NOT = 0xB0;
constexpr uint8_t TOKEN_SCAN = 0xC0;
constexpr uint8_t TOKEN_WAIT = 0xC1;
constexpr uint8_t TOKEN_RND = 0xC2;
constexpr uint8_t TOKEN_ABS = 0xC3;
constexpr uint8_t TOKEN_TICK = 0xC4;
constexpr uint8_t TOKEN_SCAN_A = 0xD0;   // the button constants run to 0xD9
constexpr uint8_t TOKEN_SCAN_Y4 = 0xD9;
constexpr uint8_t TOKEN_THEN = 0xF0;
constexpr uint8_t TOKEN_CHR = 0xF1;
constexpr uint8_t TOKEN_TO = 0xF2;
constexpr uint8_t TOKEN_STEP = 0xF3;

struct KeywordRow {
  uint8_t code;      // the token byte; 0 in the closing row
  const char* text;  // lower case, as the lister writes it
};

// ORDER MATCHES: the tokenizer takes the first row whose text is a prefix of
// the typed text, so a keyword must stand before any shorter keyword that is
// a prefix of it ("waitvb" before "wait", the "scan_" constants before "scan").
inline constexpr KeywordRow keyword_table[] = {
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

// The keywords, the closing row aside.
constexpr size_t KEYWORD_COUNT = sizeof keyword_table / sizeof keyword_table[0] - 1;

// The letters of the longest keyword ("randomize"): no item of a body lists
// as more text a byte than a keyword's code does.
constexpr size_t longest_keyword() {
  size_t longest = 0;
  for (size_t row = 0; row < KEYWORD_COUNT; row++) {
    size_t length = 0;
    while (keyword_table[row].text[length] != '\0') length++;
    if (length > longest) longest = length;
  }
  return longest;
}

// The keyword text of token [code], or nullptr when no row has that code.
const char* keyword_for_code(uint8_t code);

uint8_t to_lower_ascii(uint8_t byte);

// What the first byte of an item says about its extent. The walks over a
// body look each byte up once here rather than testing it against every
// marker in turn.
enum ItemKind : uint8_t { ITEM_BYTE, ITEM_END, ITEM_CONSTANT, ITEM_STRING, ITEM_COMMENT };
struct ItemKinds {
  ItemKind kind[256];
  constexpr ItemKinds() : kind() {
    kind[END_OF_LINE] = ITEM_END;
    kind[TOKEN_DEC] = kind[TOKEN_HEX] = ITEM_CONSTANT;
    kind[TOKEN_STR] = ITEM_STRING;
    kind[uint8_t(COMMENT_QUOTE)] = kind[TOKEN_REM] = ITEM_COMMENT;  // raw text to END_OF_LINE
  }
};
inline constexpr ItemKinds item_kinds;

inline bool starts_comment(uint8_t c) { return item_kinds.kind[c] == ITEM_COMMENT; }

// The length of the item that starts at [p], which is neither END_OF_LINE
// nor a comment: a constant's marker and value, a literal's marker, text and
// NUL, or a single byte. At most [room] bytes are read; an item that does not
// end within them gives a length over [room].
inline size_t item_length(const uint8_t* p, size_t room = SIZE_MAX) {
  switch (item_kinds.kind[*p]) {
    case ITEM_CONSTANT: return 3;
    case ITEM_STRING: return 2 + strnlen(reinterpret_cast<const char*>(p + 1), room - 1);
    default: return 1;
  }
}

// Steps item by item from [position], the start of an item in a body, and
// returns the position of the body's END_OF_LINE byte.
const uint8_t* skip_to_line_end(const uint8_t* position);
inline uint8_t* skip_to_line_end(uint8_t* position) {
  return const_cast<uint8_t*>(skip_to_line_end(static_cast<const uint8_t*>(position)));
}

// Comment text is raw: it is walked byte by byte to the first END_OF_LINE,
// never item by item, so no byte in it can make a reader step past the end.
inline const uint8_t* skip_comment(const uint8_t* text) {
  while (*text != END_OF_LINE) text++;
  return text;
}

// Blanks, tabs and ":" are empty statements: they do nothing but move on,
// so no separator is needed between statements.
constexpr bool is_empty_statement(uint8_t c) { return c == ' ' || c == '\t' || c == ':'; }

// Where a statement's operands end: the end of the line, ":" before the next
// statement, or a remark.
inline bool at_statement_end(uint8_t c) { return c == END_OF_LINE || c == ':' || c == COMMENT_QUOTE; }

// Blanks and tabs are items of their own; every parsing step steps over them.
template <typename Byte>
inline Byte* skip_blanks_at(Byte* p) {
  while (*p == ' ' || *p == '\t') p++;
  return p;
}

// Line numbers and constants are stored as 16-bit little-endian values.
inline uint16_t read_u16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
