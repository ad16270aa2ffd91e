// The keyword lists that people and the fuzzer read, against keyword_table:
// the guide's table of all the keywords, the fuzz target's dictionary, and
// the statements that the README and the manual page name. A keyword added
// to the table and missed in one of them fails here, naming the file.
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "interpreter/line_format.h"

namespace {

using Words = std::set<std::string>;

// The keywords of the table; [statements]: only those that start a statement.
Words table_keywords(bool statements) {
  Words words;
  for (size_t row = 0; row < KEYWORD_COUNT; row++) {
    uint8_t code = keyword_table[row].code;
    if (!statements || (code >= FIRST_STATEMENT_TOKEN && code <= LAST_STATEMENT_TOKEN))
      words.insert(keyword_table[row].text);
  }
  return words;
}

std::vector<std::string> lines_of(const std::string& name) {
  std::ifstream file(std::string(KIPLO_SOURCE_DIR) + "/" + name);
  std::vector<std::string> lines;
  for (std::string line; std::getline(file, line);) lines.push_back(line);
  return lines;
}

bool starts_with(const std::string& text, const std::string& start) { return text.compare(0, start.size(), start) == 0; }

std::string lower(std::string text) {
  for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The first word of every `...` span in [text], in lower case, where it is a
// word: "`FOR v=e TO e`" names for.
Words first_words_in_backticks(const std::string& text) {
  Words words;
  for (size_t open = text.find('`'); open != std::string::npos; open = text.find('`', open + 1)) {
    size_t close = text.find('`', open + 1);
    if (close == std::string::npos) break;
    std::string span = text.substr(open + 1, close - open - 1);
    std::string word = span.substr(0, span.find(' '));
    if (!word.empty() && std::isalpha(static_cast<unsigned char>(word[0]))) words.insert(lower(word));
    open = close;
  }
  return words;
}

// docs/language.md: the table under "All the keywords".
Words guide_keywords() {
  std::vector<std::string> lines = lines_of("docs/language.md");
  std::string table;
  bool inside = false;
  for (const std::string& line : lines) {
    if (line == "## All the keywords") inside = true;
    else if (inside && starts_with(line, "|")) table += line + " ";
    else if (inside && !table.empty()) break;
  }
  return first_words_in_backticks(table);
}

// tests/fuzz/kiplo.dict: the entries named kw_.
Words dictionary_keywords() {
  Words words;
  for (const std::string& line : lines_of("tests/fuzz/kiplo.dict")) {
    if (!starts_with(line, "kw_")) continue;
    size_t open = line.find('"'), close = line.rfind('"');
    if (open != std::string::npos && close > open) words.insert(line.substr(open + 1, close - open - 1));
  }
  return words;
}

// README.md: the bullet of the language's statements.
Words readme_statements() {
  std::string bullet;
  bool inside = false;
  for (const std::string& line : lines_of("README.md")) {
    if (starts_with(line, "- Statements:")) inside = true;
    else if (inside && (line.empty() || starts_with(line, "- "))) break;
    if (inside) bullet += line + " ";
  }
  Words words = first_words_in_backticks(bullet);
  words.erase("statements");
  return words;
}

// docs/kiplo.1: the words set in bold from "The statements are" to the
// sentence's end, which the last one's ";" marks.
Words manual_statements() {
  Words words;
  bool inside = false;
  for (const std::string& line : lines_of("docs/kiplo.1")) {
    if (line == "The statements are") inside = true;
    else if (inside && starts_with(line, ".B")) {
      std::istringstream fields(line);
      std::string macro, word;
      fields >> macro >> word;
      std::string after;
      fields >> after;
      words.insert(lower(word));
      if (after == ";") break;
    }
  }
  return words;
}

// The words of [words] that [other] lacks, one blank between them, so that a
// failure names the keyword a list misses rather than two long sets.
std::string words_not_in(const Words& words, const Words& other) {
  std::string missing;
  for (const std::string& word : words)
    if (other.count(word) == 0) missing += (missing.empty() ? "" : " ") + word;
  return missing;
}

struct ListCase {
  const char* file;
  Words (*read)();
  bool statements;  // the list names the statements alone
};

TEST(KeywordLists, NameWhatTheKeywordTableHolds) {
  const ListCase cases[] = {
      {"docs/language.md", guide_keywords, false},
      {"tests/fuzz/kiplo.dict", dictionary_keywords, false},
      {"README.md", readme_statements, true},
      {"docs/kiplo.1", manual_statements, true},
  };
  for (const ListCase& list : cases) {
    Words listed = list.read(), table = table_keywords(list.statements);
    EXPECT_EQ(words_not_in(table, listed), "") << list.file << " misses these keywords of keyword_table";
    EXPECT_EQ(words_not_in(listed, table), "") << list.file << " lists these, which keyword_table lacks";
  }
}

TEST(KeywordLists, TheGuideCountsTheKeywords) {
  std::string sentence = "The " + std::to_string(KEYWORD_COUNT) + " keywords, in any case of letters:";
  bool found = false;
  for (const std::string& line : lines_of("docs/language.md")) found = found || line == sentence;
  EXPECT_TRUE(found) << "docs/language.md: no line \"" << sentence << "\"";
}

}  // namespace
