// Shift_JIS, the encoding of the screen's characters: one byte for ASCII and
// half-width katakana, two for a character whose first byte is a lead byte.
// The screen model, the windows, the consoles and the tests all split text
// with these tests.
#pragma once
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
