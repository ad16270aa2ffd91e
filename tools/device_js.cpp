// Writes device.js, the page's module of the device's constants, to standard
// output: the screen's size, the buttons and their keys, the Shift_JIS lead
// and trail bytes, the console's history, the longest line and the mark of a
// console read that waits for the page's answer, all taken from the headers
// the interpreter is built from, so that the page cannot drift from them.
// script/build-web runs it with node and puts its output into the site.
#include <cstdio>

#include "device/console.h"
#include "device/keypad.h"
#include "device/screen_size.h"
#include "device/shift_jis.h"
#include "device/web/console_web.h"
#include "interpreter/interpreter_state.h"
#include "interpreter/line_format.h"

// The buttons' names, as their constants spell them after BUTTON_.
struct ButtonName {
  const char* name;
  uint16_t bit;
};
#define BUTTON_NAME(button) {#button, BUTTON_##button}
constexpr ButtonName BUTTON_NAMES[] = {
    BUTTON_NAME(BREAK), BUTTON_NAME(A),  BUTTON_NAME(B),  BUTTON_NAME(X1), BUTTON_NAME(X2), BUTTON_NAME(X3),
    BUTTON_NAME(X4),    BUTTON_NAME(Y1), BUTTON_NAME(Y2), BUTTON_NAME(Y3), BUTTON_NAME(Y4),
};
#undef BUTTON_NAME
static_assert(sizeof BUTTON_NAMES / sizeof BUTTON_NAMES[0] == sizeof BUTTON_KEYS / sizeof BUTTON_KEYS[0],
              "every button of the key map has a name");

static const char* button_name(uint16_t bit) {
  for (const ButtonName& button : BUTTON_NAMES)
    if (button.bit == bit) return button.name;
  return "?";
}

// [key] as a JavaScript string literal of one character.
static void print_key(uint8_t key) {
  if (key >= 0x20 && key < 0x7F && key != '\'' && key != '\\')
    std::printf("'%c'", key);
  else
    std::printf("'\\x%02x'", key);
}

// The runs of bytes that [test] holds, from the tests that every platform
// splits Shift_JIS text with.
static void print_byte_ranges(const char* name, bool (*test)(uint8_t)) {
  std::printf("export const %s = [", name);
  const char* separator = "";
  for (int byte = 0; byte < 256; byte++) {
    if (!test(uint8_t(byte)) || (byte > 0 && test(uint8_t(byte - 1)))) continue;
    int last = byte;
    while (last < 255 && test(uint8_t(last + 1))) last++;
    std::printf("%s[0x%02x, 0x%02x]", separator, byte, last);
    separator = ", ";
  }
  std::printf("];\n");
}

int main() {
  std::printf("// The device's constants, written at build time by tools/device_js.cpp from the\n"
              "// interpreter's headers: change them there.\n");
  std::printf("export const SCREEN_COLUMNS = %d;\n", SCREEN_COLUMNS);
  std::printf("export const SCREEN_ROWS = %d;\n", SCREEN_ROWS);
  std::printf("// Shift_JIS lead bytes, as [first, last] runs.\n");
  print_byte_ranges("LEAD_BYTE_RANGES", is_lead_byte);
  print_byte_ranges("TRAIL_BYTE_RANGES", is_trail_byte);
  std::printf("// Lines of history the console keeps.\n");
  std::printf("export const HISTORY_LINES = %d;\n", CONSOLE_HISTORY_LINES);
  std::printf("// The bytes of the longest line the interpreter reads, typed or from a file.\n");
  std::printf("export const LONGEST_LINE = %d;\n", LINE_BUFFER_SIZE - 1);
  std::printf("export const LAST_LINE_NUMBER = %d;\n", LAST_LINE_NUMBER);
  std::printf("// A console read's answer while the page has still to give one.\n");
  std::printf("export const LINE_ASKED = %d;\n", LINE_ASKED);
  std::printf("// The buttons in the key map's order: each by its name, the key that stands\n"
              "// for it (an upper-case letter, a space or Escape) and its bit.\n");
  std::printf("export const BUTTONS = [\n");
  for (const ButtonKey& button : BUTTON_KEYS) {
    std::printf("  { name: '%s', key: ", button_name(button.button));
    print_key(button.key);
    std::printf(", bit: 0x%x },\n", button.button);
  }
  std::printf("];\n");
  return 0;
}
