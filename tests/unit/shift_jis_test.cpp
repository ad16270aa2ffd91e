// The one Shift_JIS conversion: the shared table of characters that every
// build's tests read (tests/shift_jis/characters.txt), the table's codes
// read back as written, and UTF-8 that is no UTF-8.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "device/shift_jis.h"

namespace {

struct CharacterRow {
  int line;            // in the table file
  std::string text;    // UTF-8; empty for a row of bytes only
  bool convertible;    // the text has Shift_JIS bytes
  std::string bytes;   // those bytes
  std::string shown;   // what a console shows for them
};

std::string utf8(uint32_t character) {
  char bytes[4];
  return std::string(bytes, put_utf8(character, bytes));
}

// The field with each \uXXXX replaced by its character.
std::string unescape(const std::string& field) {
  std::string out;
  for (size_t i = 0; i < field.size(); i++) {
    if (field.compare(i, 2, "\\u") == 0 && i + 6 <= field.size()) {
      out += utf8(uint32_t(std::stoul(field.substr(i + 2, 4), nullptr, 16)));
      i += 5;
    } else {
      out += field[i];
    }
  }
  return out;
}

std::vector<CharacterRow> read_rows() {
  std::vector<CharacterRow> rows;
  std::ifstream file(KIPLO_SHIFT_JIS_CHARACTERS);
  std::string line;
  for (int number = 1; std::getline(file, line); number++) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> fields;
    std::stringstream parts(line);
    for (std::string field; std::getline(parts, field, '\t');) fields.push_back(field);
    EXPECT_EQ(fields.size(), 3u) << "line " << number;
    if (fields.size() != 3) continue;
    CharacterRow row{number, fields[0] == "-" ? "" : unescape(fields[0]), fields[1] != "-", "", ""};
    if (row.convertible) {
      std::stringstream hex(fields[1]);
      for (unsigned value; hex >> std::hex >> value;) row.bytes += char(value);
    }
    row.shown = fields[2] == "=" ? row.text : unescape(fields[2]);
    rows.push_back(row);
  }
  return rows;
}

// What a console shows for [bytes].
std::string shown(const std::string& bytes) {
  std::string out;
  for (size_t next = 0; next < bytes.size();) {
    uint32_t character;
    size_t taken = take_shown_character(bytes.data() + next, bytes.size() - next, &character);
    EXPECT_NE(taken, 0u) << "a lead byte at the end";
    if (taken == 0) break;
    out += utf8(character);
    next += taken;
  }
  return out;
}

long convert(const std::string& text, std::string* out, size_t room = 512) {
  out->assign(room, '\0');
  long made = utf8_to_shift_jis(text.data(), text.size(), &(*out)[0], room);
  out->resize(made > 0 ? size_t(made) : 0);
  return made;
}

TEST(ShiftJis, TheSharedTableOfCharacters) {
  std::vector<CharacterRow> rows = read_rows();
  ASSERT_GT(rows.size(), 20u) << KIPLO_SHIFT_JIS_CHARACTERS;
  for (const CharacterRow& row : rows) {
    if (!row.text.empty()) {
      std::string bytes;
      long made = convert(row.text, &bytes);
      if (row.convertible) {
        EXPECT_EQ(bytes, row.bytes) << "line " << row.line;
      } else {
        EXPECT_EQ(made, SHIFT_JIS_UNCONVERTIBLE) << "line " << row.line;
      }
    }
    if (row.convertible) {
      EXPECT_EQ(shown(row.bytes), row.shown) << "line " << row.line;
    }
  }
}

// The code a character is written with when several codes stand for it:
// JIS X 0208, then the NEC row 13, the IBM extensions and last the
// NEC-selected IBM extensions, as Windows writes.
int preference(uint16_t code) {
  uint8_t lead = uint8_t(code >> 8);
  if (lead == 0x87) return 1;
  if (lead >= 0xFA && lead <= 0xFC) return 2;
  if (lead == 0xED || lead == 0xEE) return 3;
  return 0;
}

TEST(ShiftJis, EveryCodeReadsBackAsTheCharacterWrittenWithIt) {
  int characters = 0;
  for (uint32_t code = 0; code < 0x10000; code++) {
    int32_t character = shift_jis_character(uint16_t(code));
    if (character < 0) continue;
    characters++;
    int32_t written = shift_jis_code(uint32_t(character));
    ASSERT_GE(written, 0) << std::hex << code;
    EXPECT_EQ(shift_jis_character(uint16_t(written)), character) << std::hex << code;
    if (written != int32_t(code)) {
      EXPECT_LT(preference(uint16_t(written)), preference(uint16_t(code))) << std::hex << code;
    }
  }
  // 128 ASCII, 63 half-width katakana, and the double-byte codes of code page 932.
  EXPECT_EQ(characters, 128 + 63 + 9604);
  for (int none : {0x80, 0xA0, 0xFD, 0xFE, 0xFF, 0x82, 0x8540, 0x82FD, 0x8200}) {
    EXPECT_EQ(shift_jis_character(uint16_t(none)), -1) << std::hex << none;
  }
}

TEST(ShiftJis, TextThatIsNoUtf8OrDoesNotFit) {
  std::string bytes;
  for (const char* text : {"\x80", "\xC0\x80", "\xE3\x81", "\xED\xA0\x80", "\xF4\x90\x80\x80", "a\xFF"}) {
    EXPECT_EQ(convert(text, &bytes), SHIFT_JIS_UNCONVERTIBLE) << text;
  }
  EXPECT_EQ(convert("\xE3\x81\x82", &bytes, 1), SHIFT_JIS_TOO_LONG);  // two bytes, room for one
  EXPECT_EQ(convert("ab", &bytes, 2), 2);
  // In place, the way a UTF-8 file is converted line by line.
  char line[] = "x\xE3\x81\x82\xEF\xBD\xB1~";
  EXPECT_EQ(utf8_to_shift_jis(line, sizeof line - 1, line, sizeof line - 1), 5);
  EXPECT_EQ(std::string(line, 5), "x\x82\xA0\xB1~");
}

TEST(ShiftJis, NamesConvertWholeOrNotAtAll) {
  char out[16];
  EXPECT_EQ(shift_jis_to_utf8("\x93\xFA\x96\x7B.bas", 8, out, sizeof out), 10);
  EXPECT_EQ(std::string(out, 10), "\xE6\x97\xA5\xE6\x9C\xAC.bas");
  EXPECT_EQ(shift_jis_to_utf8("a\x80", 2, out, sizeof out), -1);
  EXPECT_EQ(shift_jis_to_utf8("a\x93", 2, out, sizeof out), -1);  // a lead byte with no trail byte
  EXPECT_EQ(shift_jis_to_utf8("\x93\xFA", 2, out, 2), -1);        // three bytes, room for two
}

}  // namespace
