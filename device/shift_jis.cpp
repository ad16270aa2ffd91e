// The one conversion between Shift_JIS (code page 932) and Unicode: the
// single bytes here, the double-byte codes from the generated table
// (shift_jis_table.cpp), and the characters that convert one way only.
#include "device/shift_jis.h"

#include "device/shift_jis_table.h"

// ---------------------------------------------------------------------------
// Single bytes

// ASCII is itself, the backslash and the tilde included, as in code page 932.
constexpr uint32_t HALF_WIDTH_KATAKANA_FIRST = 0xFF61;  // the character of 0xA1

// ---------------------------------------------------------------------------
// Characters that convert one way only
//
// The marks that JIS X 0208 and JIS X 0201 name with other characters than
// code page 932 does, as the input methods and files of other systems write
// them. Each is written with the code of the same mark, which reads back as
// code page 932's character for it.
struct OneWayCharacter {
  uint16_t character;
  uint16_t code;
};
constexpr OneWayCharacter ONE_WAY_CHARACTERS[] = {
    {0x00A2, 0x8191},  // CENT SIGN, read back as FULLWIDTH CENT SIGN
    {0x00A3, 0x8192},  // POUND SIGN, read back as FULLWIDTH POUND SIGN
    {0x00A5, 0x005C},  // YEN SIGN, which JIS X 0201 has where ASCII has the backslash
    {0x00AC, 0x81CA},  // NOT SIGN, read back as FULLWIDTH NOT SIGN
    {0x2014, 0x815C},  // EM DASH, read back as HORIZONTAL BAR
    {0x2016, 0x8161},  // DOUBLE VERTICAL LINE, read back as PARALLEL TO
    {0x203E, 0x007E},  // OVERLINE, which JIS X 0201 has where ASCII has the tilde
    {0x2212, 0x817C},  // MINUS SIGN, read back as FULLWIDTH HYPHEN-MINUS
    {0x301C, 0x8160},  // WAVE DASH, read back as FULLWIDTH TILDE
};

// ---------------------------------------------------------------------------
// Lookups

// The row of the table that [lead] heads.
static size_t lead_row(uint8_t lead) { return lead <= 0x9F ? size_t(lead - 0x81) : size_t(lead - 0xE0 + 0x1F); }

// The column of the table that [trail] names.
static size_t trail_column(uint8_t trail) { return trail < 0x7F ? size_t(trail - 0x40) : size_t(trail - 0x41); }

int32_t shift_jis_character(uint16_t code) {
  if (code < 0x80) return code;
  if (code < 0x100) {
    if (!is_half_width_katakana(uint8_t(code))) return -1;
    return int32_t(HALF_WIDTH_KATAKANA_FIRST + code - 0xA1);
  }
  uint8_t lead = uint8_t(code >> 8), trail = uint8_t(code);
  if (!is_lead_byte(lead) || !is_trail_byte(trail)) return -1;
  uint16_t character = SHIFT_JIS_DOUBLE_BYTE[lead_row(lead)][trail_column(trail)];
  return character != 0 ? character : -1;
}

int32_t shift_jis_code(uint32_t character) {
  if (character < 0x80) return int32_t(character);
  if (character >= HALF_WIDTH_KATAKANA_FIRST && character < HALF_WIDTH_KATAKANA_FIRST + 0x3F)
    return int32_t(character - HALF_WIDTH_KATAKANA_FIRST + 0xA1);
  for (const OneWayCharacter& one_way : ONE_WAY_CHARACTERS) {
    if (one_way.character == character) return one_way.code;
  }
  // The table is in the order of the characters its codes stand for.
  size_t low = 0, high = SHIFT_JIS_CHARACTERS;
  while (low < high) {
    size_t middle = low + (high - low) / 2;
    uint16_t code = SHIFT_JIS_CODE_BY_CHARACTER[middle];
    uint32_t found = uint32_t(shift_jis_character(code));
    if (found == character) return code;
    if (found < character)
      low = middle + 1;
    else
      high = middle;
  }
  return -1;
}

// ---------------------------------------------------------------------------
// UTF-8

// Reads the UTF-8 character at [text], of which [size] bytes are left, into
// [character]; returns its length, 0 for a sequence that is no UTF-8 (an
// overlong form, a surrogate, beyond U+10FFFF, or cut short).
static size_t take_utf8(const unsigned char* text, size_t size, uint32_t* character) {
  unsigned char lead = text[0];
  size_t length;
  uint32_t value;
  uint32_t least;  // the smallest character that needs this length
  if (lead < 0x80) {
    *character = lead;
    return 1;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, value = lead & 0x1Fu, least = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, value = lead & 0x0Fu, least = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, value = lead & 0x07u, least = 0x10000;
  } else {
    return 0;
  }
  if (length > size) return 0;
  for (size_t i = 1; i < length; i++) {
    if ((text[i] & 0xC0) != 0x80) return 0;
    value = value << 6 | (text[i] & 0x3Fu);
  }
  if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  *character = value;
  return length;
}

size_t put_utf8(uint32_t character, char* out) {
  if (character < 0x80) {
    out[0] = char(character);
    return 1;
  }
  if (character < 0x800) {
    out[0] = char(0xC0 | character >> 6);
    out[1] = char(0x80 | (character & 0x3F));
    return 2;
  }
  if (character < 0x10000) {
    out[0] = char(0xE0 | character >> 12);
    out[1] = char(0x80 | (character >> 6 & 0x3F));
    out[2] = char(0x80 | (character & 0x3F));
    return 3;
  }
  out[0] = char(0xF0 | character >> 18);
  out[1] = char(0x80 | (character >> 12 & 0x3F));
  out[2] = char(0x80 | (character >> 6 & 0x3F));
  out[3] = char(0x80 | (character & 0x3F));
  return 4;
}

// ---------------------------------------------------------------------------
// Text

long utf8_to_shift_jis(const char* from, size_t size, char* to, size_t room) {
  const unsigned char* text = reinterpret_cast<const unsigned char*>(from);
  size_t made = 0;
  for (size_t read = 0; read < size;) {
    uint32_t character;
    size_t length = take_utf8(text + read, size - read, &character);
    int32_t code = length > 0 ? shift_jis_code(character) : -1;
    if (code < 0) return SHIFT_JIS_UNCONVERTIBLE;
    size_t bytes = code < 0x100 ? 1 : 2;
    if (room - made < bytes) return SHIFT_JIS_TOO_LONG;
    read += length;
    if (bytes == 2) to[made++] = char(code >> 8);
    to[made++] = char(code & 0xFF);
  }
  return long(made);
}

long shift_jis_to_utf8(const char* from, size_t size, char* to, size_t room) {
  const unsigned char* text = reinterpret_cast<const unsigned char*>(from);
  size_t made = 0;
  for (size_t read = 0; read < size;) {
    uint16_t code = text[read++];
    if (is_lead_byte(uint8_t(code)) && read < size) code = uint16_t(code << 8 | text[read++]);
    int32_t character = shift_jis_character(code);
    char bytes[4];
    size_t length = character >= 0 ? put_utf8(uint32_t(character), bytes) : 0;
    if (length == 0 || room - made < length) return -1;
    for (size_t i = 0; i < length; i++) to[made++] = bytes[i];
  }
  return long(made);
}

size_t take_shown_character(const char* text, size_t length, uint32_t* character) {
  uint8_t byte = uint8_t(text[0]);
  uint16_t code = byte;
  size_t taken = 1;
  if (is_lead_byte(byte)) {
    if (length < 2) return 0;
    if (is_trail_byte(uint8_t(text[1]))) {
      code = uint16_t(byte << 8 | uint8_t(text[1]));
      taken = 2;
    }
  }
  int32_t found = shift_jis_character(code);
  *character = found >= 0 ? uint32_t(found) : uint32_t(SHIFT_JIS_SHOWN_FOR_NONE);
  return taken;
}
