// Shift_JIS, the encoding of the screen's characters: one byte for ASCII and
// half-width katakana, two for a character whose first byte is a lead byte.
// The screen model, the windows, the consoles and the tests all split text
// with these tests, and every platform converts between it and Unicode with
// the one table here (shift_jis.cpp), which the page is given too.
#pragma once
#include <cstddef>
#include <cstdint>

// The code page number of this encoding, for the systems that name it so.
constexpr unsigned SHIFT_JIS_CODE_PAGE = 932;

constexpr bool is_lead_byte(uint8_t byte) {
  return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

// The second byte of a double-byte character.
constexpr bool is_trail_byte(uint8_t byte) { return byte >= 0x40 && byte <= 0xFC && byte != 0x7F; }

// A single byte that stands for a half-width katakana character.
constexpr bool is_half_width_katakana(uint8_t byte) { return byte >= 0xA1 && byte <= 0xDF; }

// ---------------------------------------------------------------------------
// Characters
//
// Code page 932 as Windows has it, every code read as one character. A few
// characters that other systems write for the same marks (the wave dash
// U+301C for U+FF5E, the minus sign U+2212, the yen sign U+00A5 for the
// backslash, and their kind) are written with those marks' codes, and read
// back as the characters code page 932 gives them.

// The character [code] stands for, as a Unicode code point: [code] is a
// single byte below 256, or a lead byte times 256 and a trail byte. -1 for a
// code that stands for none: 0x80, 0xA0, 0xFD to 0xFF, a lead byte on its
// own, and a pair that code page 932 leaves unassigned.
int32_t shift_jis_character(uint16_t code);

// The code [character] is written with, -1 for a character that code page
// 932 does not have.
int32_t shift_jis_code(uint32_t character);

// ---------------------------------------------------------------------------
// Text

// What utf8_to_shift_jis returns when it cannot convert.
constexpr long SHIFT_JIS_UNCONVERTIBLE = -1;  // no UTF-8, or a character code page 932 lacks
constexpr long SHIFT_JIS_TOO_LONG = -2;       // the result does not fit

// Converts the UTF-8 text of [size] bytes at [from] into Shift_JIS at [to],
// at most [room] bytes. [to] may be [from] itself: no character takes more
// bytes in Shift_JIS than in UTF-8, and each is written only once it has
// been read. Returns the length made, or one of the failures above for the
// first character that fails.
long utf8_to_shift_jis(const char* from, size_t size, char* to, size_t room);

// Converts the Shift_JIS text of [size] bytes at [from] into UTF-8 at [to],
// at most [room] bytes. Returns the length made, or -1 when a byte is part
// of no character or the result does not fit.
long shift_jis_to_utf8(const char* from, size_t size, char* to, size_t room);

// Writes [character] as UTF-8 at [out], which has room for 4 bytes; returns
// the bytes written.
size_t put_utf8(uint32_t character, char* out);

// What a console shows for a byte that is part of no character, once for
// each such byte, or once for a pair that stands for none.
constexpr char SHIFT_JIS_SHOWN_FOR_NONE = '?';

// Takes the next character of the Shift_JIS text of [length] bytes at
// [text] as a console shows it: sets [character] to its code point, or to
// SHIFT_JIS_SHOWN_FOR_NONE, and returns the bytes taken, 1 or 2. A lead byte
// followed by no trail byte stands alone. A lead byte that ends the text
// takes nothing (0): its trail byte may come with the next text.
size_t take_shown_character(const char* text, size_t length, uint32_t* character);
