// Failure displays and the runner's output. Everything shown goes through
// visible(), so that control bytes and trailing blanks cannot hide a difference.

#include "transcript_report.h"

#include <algorithm>
#include <cstring>
#include <iostream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// Output up to this many lines is shown whole; longer output shows the
// difference with this many lines of context on either side.
constexpr size_t SHORT_OUTPUT_LINES = 24;
constexpr size_t CONTEXT_LINES = 4;
// The widest expected column of a side-by-side display.
constexpr size_t MAX_COLUMN_WIDTH = 60;

struct DisplayLine {
  std::string text;  // already visible
  int source_line;   // transcript line, or 0 when unknown
};

// Splits bytes at line feeds; a last line without one is marked with \c.
std::vector<DisplayLine> display_lines(const std::string& bytes, const Expected* origin) {
  std::vector<DisplayLine> lines;
  size_t start = 0;
  while (start < bytes.size()) {
    size_t end = bytes.find('\n', start);
    int source = origin ? origin->line_at(start, 0) : 0;
    if (end == std::string::npos) {
      lines.push_back({visible(bytes.substr(start)) + "\\c", source});
      break;
    }
    lines.push_back({visible(bytes.substr(start, end - start)), source});
    start = end + 1;
  }
  return lines;
}

// Right-aligns a transcript line number in six columns; 0 shows as blanks.
std::string line_column(int line) {
  std::string number = line > 0 ? std::to_string(line) : "";
  return std::string(number.size() < 6 ? 6 - number.size() : 0, ' ') + number;
}

std::string padded(const std::string& text, size_t width) {
  return text + std::string(text.size() < width ? width - text.size() : 0, ' ');
}

}  // namespace

size_t first_difference(const std::string& a, const std::string& b) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; i++) {
    if (a[i] != b[i]) return i;
  }
  return n;
}

// All of it when short, else the differing line with a few lines of context.
std::string side_by_side(const Expected& expected, size_t piece_count, const std::string& actual) {
  std::string wanted = expected.joined(piece_count);
  size_t offset = first_difference(wanted, actual);
  size_t diff_line = static_cast<size_t>(std::count(wanted.begin(), wanted.begin() + static_cast<long>(offset), '\n'));
  std::vector<DisplayLine> left = display_lines(wanted, &expected);
  std::vector<DisplayLine> right = display_lines(actual, nullptr);
  size_t rows = std::max(left.size(), right.size());
  size_t first = 0, last = rows;
  if (rows > SHORT_OUTPUT_LINES) {
    first = diff_line > CONTEXT_LINES ? diff_line - CONTEXT_LINES : 0;
    last = std::min(rows, diff_line + CONTEXT_LINES + 1);
  }
  size_t width = 8;
  for (size_t i = first; i < last && i < left.size(); i++) width = std::max(width, left[i].text.size());
  if (last > left.size()) width = std::max(width, std::string("(nothing)").size());
  width = std::min(width, MAX_COLUMN_WIDTH);

  std::ostringstream out;
  out << "          " << std::string("expected") << std::string(width - 8, ' ') << " | actual\n";
  if (first > 0) out << "          ... " << first << " lines above\n";
  for (size_t i = first; i < last; i++) {
    out << (i == diff_line ? "  >" : "   ");
    out << line_column(i < left.size() ? left[i].source_line : 0) << ' ';
    std::string l = i < left.size() ? left[i].text : "(nothing)";
    std::string r = i < right.size() ? right[i].text : "(nothing)";
    out << padded(l, width) << " | " << r << '\n';
  }
  if (last < rows) out << "          ... " << rows - last << " lines below\n";
  if (rows == 0) out << "          (both empty)\n";
  return out.str();
}

std::string listing(const std::string& title, const std::string& bytes) {
  std::vector<DisplayLine> lines = display_lines(bytes, nullptr);
  std::ostringstream out;
  out << "    " << title << (lines.empty() ? " (empty)" : ":") << '\n';
  size_t first = lines.size() > SHORT_OUTPUT_LINES ? lines.size() - SHORT_OUTPUT_LINES : 0;
  if (first > 0) out << "      ... " << first << " lines above\n";
  for (size_t i = first; i < lines.size(); i++) out << "      " << lines[i].text << '\n';
  return out.str();
}

std::string signal_name(int number) {
  const char* description = strsignal(number);
  return std::to_string(number) + (description ? std::string(" (") + description + ")" : "");
}

std::string files_present(const fs::path& directory) {
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(directory, ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->is_directory(ec)) names.push_back(fs::relative(it->path(), directory, ec).generic_string());
  }
  std::sort(names.begin(), names.end());
  std::string text = "    files present:";
  if (names.empty()) text += " (none)";
  for (const std::string& name : names) text += " " + visible(name);
  return text + "\n";
}

std::string screen_table(const std::vector<std::vector<int>>& expected, const std::vector<int>& lines,
                         const std::vector<std::vector<int>>& actual, int first_row) {
  std::ostringstream out;
  // Escaped cells take more than one character, so the expected column is
  // padded to its widest row to keep the actual rows lined up.
  size_t width = SCREEN_COLUMNS + 2;
  for (const auto& row : expected) width = std::max(width, render_row(row).size());
  out << "          row  expected" << std::string(width - 8, ' ') << "  actual\n";
  for (int r = 0; r < SCREEN_ROWS; r++) {
    size_t i = static_cast<size_t>(r);
    bool differs = expected[i] != actual[i];
    out << (r == first_row ? "  >" : differs ? "  *" : "   ") << line_column(lines[i]) << (r < 10 ? "   " : "  ") << r
        << "  " << padded(render_row(expected[i]), width) << "  " << render_row(actual[i]) << '\n';
  }
  return out.str();
}

void print_failures(const std::string& file, const Case& c, const std::vector<Failure>& failures) {
  for (const Failure& f : failures) {
    std::cout << file << ':' << f.line << ": FAIL [" << c.name << "] " << f.headline << '\n' << f.detail;
  }
  std::cout.flush();
}

void print_skipped(const std::string& file, const Case& c, const std::string& why) {
  std::cout << file << ':' << c.line << ": SKIP [" << c.name << "] " << why << '\n';
}

void print_summary(int passed, int failed, int skipped) {
  if (passed + failed + skipped == 0) std::cout << "no case matched\n";
  std::cout << passed << " passed, " << failed << " failed, " << skipped << " skipped\n";
}
