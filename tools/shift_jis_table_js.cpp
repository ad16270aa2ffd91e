// Writes shift_jis_table.js, the page's module of the interpreter's Shift_JIS
// table, to standard output. It is built from the table's own code
// (device/shift_jis.cpp), and script/build-web runs it with node and puts its
// output into the site, so that the page reads and writes every character as
// the interpreter does on every platform.
#include <cstdio>

#include "device/shift_jis.h"

// The characters of [count] codes from [first] on, as one string literal of
// one character each, escaped (every character of code page 932 is below
// U+10000); U+FFFF, which is no character, where a code has none or is no
// code at all ([usable] false).
static void print_characters(unsigned first, unsigned count, bool (*usable)(unsigned)) {
  std::printf("'");
  for (unsigned code = first; code < first + count; code++) {
    int32_t character = usable(code) ? shift_jis_character(uint16_t(code)) : -1;
    std::printf("\\u%04X", unsigned(character >= 0 ? character : 0xFFFF));
  }
  std::printf("'");
}

static bool any_code(unsigned) { return true; }
static bool ends_in_trail_byte(unsigned code) { return is_trail_byte(uint8_t(code)); }

int main() {
  std::printf("// The interpreter's Shift_JIS table, written at build time by\n"
              "// tools/shift_jis_table_js.cpp from device/shift_jis.cpp: change it there.\n");
  std::printf("export const SHIFT_JIS_TABLE = {\n"
              "  // The character of each single byte, U+FFFF for none.\n"
              "  single: ");
  print_characters(0, 256, any_code);
  std::printf(",\n"
              "  // The character of each double-byte code, a string for each lead byte\n"
              "  // with a character for each second byte from 0x40 to 0xFC.\n"
              "  double: {\n");
  for (unsigned lead = 0x81; lead <= 0xFC; lead++) {
    if (!is_lead_byte(uint8_t(lead))) continue;
    std::printf("    0x%02X: ", lead);
    print_characters(lead * 256 + 0x40, 0xFD - 0x40, ends_in_trail_byte);
    std::printf(",\n");
  }
  static uint8_t readers[0x10000];  // how many codes read as each character, up to 2
  for (unsigned code = 0; code < 0x10000; code++) {
    int32_t character = shift_jis_character(uint16_t(code));
    if (character >= 0 && readers[character] < 2) readers[character]++;
  }
  std::printf("  },\n"
              "  // [character, code] for each character that is not written with the one\n"
              "  // code that reads as it: several codes read as it, or it converts one way only.\n"
              "  written: [\n");
  for (uint32_t character = 0; character < 0x10000; character++) {
    int32_t code = shift_jis_code(character);
    if (code < 0 || readers[character] == 1) continue;
    std::printf("    [0x%04X, 0x%04X],\n", unsigned(character), unsigned(code));
  }
  std::printf("  ],\n};\n");
  return 0;
}
