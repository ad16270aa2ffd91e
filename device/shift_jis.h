// Shift_JIS, the encoding of the screen's characters: one byte for ASCII and
// half-width katakana, two for a character whose first byte is a lead byte.
// The screen model, the windows and the tests all split text with this test.
#pragma once
#include <cstdint>

constexpr bool is_lead_byte(uint8_t byte) {
  return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}
