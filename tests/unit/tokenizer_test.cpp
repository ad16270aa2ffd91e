// Tokenizer output bytes, and the line-format walks over them.
#include "test_support.h"

namespace {

struct TokenCase {
  const char* text;
  std::vector<uint8_t> expected;  // empty: a Syntax Error
};

const TokenCase token_cases[] = {
    // Program lines keep their blank after the number; 13 holds the byte 0x0D.
    {"10 print 13", bytes({0x01, 0x0A, 0x00, 0x20, 0x81, 0x20, 0x01, 0x0D, 0x00, 0x0D})},
    {"20 print \"A\" ' x", bytes({0x01, 0x14, 0x00, 0x20, 0x81, 0x20, 0x03, 0x41, 0x00, 0x20, 0x27, 0x20, 0x78, 0x0D})},
    {"", bytes({0x0D})},
    {"   ", bytes({0x20, 0x20, 0x20, 0x0D})},
    {"PrInT 1", bytes({0x81, 0x20, 0x01, 0x01, 0x00, 0x0D})},
    {"10print", bytes({0x01, 0x0A, 0x00, 0x81, 0x0D})},
    {" 10print", bytes({0x20, 0x01, 0x0A, 0x00, 0x81, 0x0D})},
    // Decimal limits and leading zeros.
    {"32767", bytes({0x01, 0xFF, 0x7F, 0x0D})},
    {"32768", {}},
    {"100000", {}},
    {"007", bytes({0x01, 0x07, 0x00, 0x0D})},
    // Hexadecimal: last four digits, no digit at all, a keyword right after.
    {"0xFFFF", bytes({0x02, 0xFF, 0xFF, 0x0D})},
    {"0x12345", bytes({0x02, 0x45, 0x23, 0x0D})},
    {"0x", bytes({0x02, 0x00, 0x00, 0x0D})},
    {"0xfor", bytes({0x02, 0x0F, 0x00, 0xA1, 0x0D})},
    {"0X1F", bytes({0x01, 0x00, 0x00, 'X', 0x01, 0x01, 0x00, 'F', 0x0D})},
    // Keyword order: longer keywords win over their prefixes.
    {"SCAN_X1", bytes({0xD2, 0x0D})},
    {"scan_c", bytes({0xC0, '_', 'c', 0x0D})},
    {"waitvb", bytes({0x96, 0x0D})},
    {"wait", bytes({0xC1, 0x0D})},
    {"fori=1to9", bytes({0x87, 'i', '=', 0x01, 0x01, 0x00, 0xF2, 0x01, 0x09, 0x00, 0x0D})},
    // Two letters must begin a keyword.
    {"ab=1", {}},
    {"AXORB", {}},
    {"printab", {}},
    {"A XOR B", bytes({'A', ' ', 0xA2, ' ', 'B', 0x0D})},
    // Comments stay raw: digits, quotes and keyword texts are plain bytes.
    {"REMARK 12", bytes({0x8B, 'A', 'R', 'K', ' ', '1', '2', 0x0D})},
    {"print 1' \"x 2", bytes({0x81, ' ', 0x01, 0x01, 0x00, '\'', ' ', '"', 'x', ' ', '2', 0x0D})},
    // Strings: empty, unclosed, with control bytes inside.
    {"print \"\"", bytes({0x81, 0x20, 0x03, 0x00, 0x0D})},
    {"print \"abc", {}},
    {"print \"\x01\"", bytes({0x81, 0x20, 0x03, 0x01, 0x00, 0x0D})},
    {"\x01", {}},
    {"\t", bytes({0x09, 0x0D})},
    {"\x82", bytes({0x82, 0x0D})},
};

TEST(Tokenizer, ProducesTheStoredBytes) {
  for (const TokenCase& c : token_cases) EXPECT_EQ(tokenized(c.text), c.expected) << "line: " << c.text;
}

// "1,1,...,1" with [count] ones: each one grows to three bytes.
std::string ones(int count) {
  std::string line = "1";
  for (int i = 1; i < count; i++) line += ",1";
  return line;
}

TEST(Tokenizer, RefusesAFormThatWouldNotFitTheLineBuffer) {
  EXPECT_EQ(tokenized(ones(64)).size(), 256u);  // 64 * 3 + 63 commas + END_OF_LINE
  EXPECT_TRUE(tokenized(ones(65)).empty());
  EXPECT_TRUE(tokenized(ones(128)).empty());    // 255 typed characters
}

TEST(LineFormat, LooksUpKeywordsByCode) {
  EXPECT_STREQ(keyword_for_code(0xC0), "scan");
  EXPECT_STREQ(keyword_for_code(0x96), "waitvb");
  EXPECT_EQ(keyword_for_code(LAST_STATEMENT_TOKEN + 1), nullptr);  // the first free statement token
  EXPECT_EQ(keyword_for_code(0xFF), nullptr);
  EXPECT_EQ(to_lower_ascii('A'), 'a');
  EXPECT_EQ(to_lower_ascii('Z'), 'z');
  for (uint8_t same : {uint8_t('@'), uint8_t('['), uint8_t('_'), uint8_t('a'), uint8_t(0x82)})
    EXPECT_EQ(to_lower_ascii(same), same);
}

TEST(LineFormat, CommentBytesNeverHideTheLineEnd) {
  // 0x01..0x03 in a comment would otherwise be read as the start of a
  // constant or a string and step over the real END_OF_LINE.
  const TokenCase cases[] = {
      {"' \x01", bytes({'\'', ' ', 0x01, 0x0D})},
      {"rem \x02\x03", bytes({0x8B, ' ', 0x02, 0x03, 0x0D})},
      {"print 1 '\x03", bytes({0x81, ' ', 0x01, 0x01, 0x00, ' ', '\'', 0x03, 0x0D})},
  };
  for (const TokenCase& c : cases) EXPECT_EQ(tokenized(c.text), c.expected) << c.text;
}

}  // namespace
