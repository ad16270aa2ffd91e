// The transcript format. Written bottom-up: the notations first, then the
// transcript parser (one routine per kind of line, one per directive), then
// the parser of the probe's screen dump.

#include "transcript_format.h"

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------
// The escape notation, shared by transcript lines and failure displays.

bool decode_escapes(const std::string& text, std::string& bytes, bool& newline, std::string& error) {
  // Both outputs are reset first, so a caller may reuse its variables. After a failure [bytes]
  // still holds what was decoded before the mistake. Example: the text ab\x41\c gives the bytes
  // abA with [newline] false.
  bytes.clear();
  newline = true;
  for (size_t i = 0; i < text.size(); i++) {
    char c = text[i];
    if (c != '\\') {
      bytes += c;
      continue;
    }
    if (i + 1 >= text.size()) {
      error = "a lone backslash ends the line (write \\\\ for a backslash)";
      return false;
    }
    char e = text[++i];
    switch (e) {
      case '\\': bytes += '\\'; break;
      case 'a': bytes += '\a'; break;
      case 't': bytes += '\t'; break;
      case 'r': bytes += '\r'; break;
      case 'n': bytes += '\n'; break;
      case 'x': {
        // Here i stands on the x, so both digits exist only when i + 2 is a valid index. The casts
        // matter because isxdigit is undefined for a negative char.
        if (i + 2 >= text.size() || !std::isxdigit(static_cast<unsigned char>(text[i + 1])) ||
            !std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
          error = "\\x needs two hex digits";
          return false;
        }
        // The digits were checked above, so stoi cannot throw. Skipping two leaves i on the last
        // digit, and the loop's own step moves past it.
        bytes += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
        i += 2;
        break;
      }
      case 'c':
        // Nothing is added to [bytes] for \c; it only tells the caller to leave out the line end
        // it would otherwise append.
        if (i + 1 != text.size()) {
          error = "\\c may only end a line";
          return false;
        }
        newline = false;
        break;
      default:
        error = std::string("unknown escape \\") + e;
        return false;
    }
  }
  return true;
}

namespace {

// Past this many characters a displayed line is cut short.
constexpr size_t DISPLAY_WIDTH_LIMIT = 160;

std::string hex2(unsigned value) {
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "\\x%02x", value & 0xffu);
  return buffer;
}

}  // namespace

// Turns bytes into one printable line that decode_escapes can read back, unless it was cut short.
// Trailing spaces are located first, because only those would go unseen: "a b" followed by two
// spaces shows as a b\x20\x20, while the inner space stays. A newline has no case of its own and
// comes out as \x0a.
std::string visible(const std::string& bytes) {
  size_t end = bytes.size();
  while (end > 0 && bytes[end - 1] == ' ') end--;
  std::string shown;
  for (size_t i = 0; i < bytes.size(); i++) {
    unsigned char c = static_cast<unsigned char>(bytes[i]);
    if (c == '\\') shown += "\\\\";
    else if (c == '\a') shown += "\\a";
    else if (c == '\t') shown += "\\t";
    else if (c == '\r') shown += "\\r";
    else if (c == ' ' && i >= end) shown += "\\x20";
    else if (c < 0x20 || c >= 0x7f) shown += hex2(c);
    else shown += static_cast<char>(c);
    // Tested after a whole byte was added, so an escape is not split and the text may pass the
    // limit by a few characters. With 200 letters the cut comes at i = 160, and the note counts
    // 200 - 160 - 1 = 39 more bytes.
    if (shown.size() > DISPLAY_WIDTH_LIMIT) {
      shown += "... (" + std::to_string(bytes.size() - i - 1) + " more bytes)";
      break;
    }
  }
  return shown;
}

// ---------------------------------------------------------------------------
// Screen cells, in the notation the probe prints and @screen rows use.

bool decode_cells(const std::string& text, std::vector<int>& cells, std::string& error) {
  // Gives one int per cell, wide enough for the four hex digits of \w. An unescaped byte becomes
  // one cell with its unsigned value, so a multi-byte character typed directly fills several
  // cells.
  cells.clear();
  for (size_t i = 0; i < text.size(); i++) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c != '\\') {
      cells.push_back(c);
      continue;
    }
    if (i + 1 < text.size() && text[i + 1] == '\\') {
      cells.push_back('\\');
      i++;
      continue;
    }
    // A backslash at the very end yields the kind '\0', which has no digits and so falls into the
    // error below without reading past the text.
    char kind = i + 1 < text.size() ? text[i + 1] : '\0';
    size_t digits = kind == 'x' ? 2 : kind == 'w' ? 4 : 0;
    if (digits == 0) {
      error = "cells use only \\\\, \\xNN and \\wXXXX";
      return false;
    }
    if (i + 2 + digits > text.size()) {
      error = "truncated cell escape";
      return false;
    }
    // Each digit is checked because stoi alone would accept a leading sign or space, such as "+1",
    // and would throw on text with no number.
    std::string hex = text.substr(i + 2, digits);
    for (char h : hex) {
      if (!std::isxdigit(static_cast<unsigned char>(h))) {
        error = "bad hex digits in cell escape";
        return false;
      }
    }
    cells.push_back(std::stoi(hex, nullptr, 16));
    // Steps over the kind letter and all digits but the last, which the loop's increment passes.
    // For \w2588 at i = 0 this gives i = 5, the final 8.
    i += 1 + digits;
  }
  return true;
}

// The inverse of decode_cells for codes from 0 to 0xffff. The backslash must be tested before the
// printable range that contains it, or the result would read as the start of an escape.
std::string render_cell(int code) {
  if (code == '\\') return "\\\\";
  if (code >= 0x20 && code <= 0x7e) return std::string(1, static_cast<char>(code));
  char buffer[12];
  if (code < 256) std::snprintf(buffer, sizeof buffer, "\\x%02x", static_cast<unsigned>(code));
  else std::snprintf(buffer, sizeof buffer, "\\w%04x", static_cast<unsigned>(code) & 0xffffu);
  return buffer;
}

std::string render_row(const std::vector<int>& cells) {
  std::string text = "|";
  for (int c : cells) text += render_cell(c);
  // Padding counts cells, not characters, since one cell may take six characters as \wXXXX. It
  // restores the blanks that trim_blank_cells removed; a row that is too long is not cut.
  for (size_t i = cells.size(); i < SCREEN_COLUMNS; i++) text += ' ';
  return text + "|";
}

// Rows from @screen and rows from the probe both pass through here, so they share one form whether
// or not trailing blanks were written. A wholly blank row becomes empty.
void trim_blank_cells(std::vector<int>& cells) {
  while (!cells.empty() && cells.back() == ' ') cells.pop_back();
}

// ---------------------------------------------------------------------------
// Words of directive lines and of the runner's options.

std::vector<std::string> split_words(const std::string& text) {
  // Any run of spaces or tabs separates words and there is no quoting, so a file name in a
  // directive cannot contain a space. Blank text gives no words.
  std::istringstream stream(text);
  std::vector<std::string> words;
  std::string word;
  while (stream >> word) words.push_back(word);
  return words;
}

// ---------------------------------------------------------------------------
// Expected bytes.

std::string Expected::joined(size_t piece_count) const {
  // Joins the first [piece_count] pieces, or all of them when the count is larger. parse_action
  // stores such a count with a signal.
  std::string all;
  for (size_t i = 0; i < piece_count && i < pieces.size(); i++) all += pieces[i].bytes;
  return all;
}

int Expected::line_at(size_t offset, int fallback) const {
  size_t start = 0;
  int line = fallback;
  for (const Piece& piece : pieces) {
    line = piece.line;
    if (offset < start + piece.bytes.size()) return line;
    start += piece.bytes.size();
  }
  return line;
}

// ---------------------------------------------------------------------------
// The transcript parser.

namespace {

// Longest !sleep, so that a typo cannot stall a run for hours.
constexpr long MAX_SLEEP_MS = 600000;
constexpr double MAX_TIMEOUT_SECONDS = 3600;

// The kind of '|' lines that may follow: those of the last @file, @expect-file or @screen.
enum class Block { None, Fixture, ExpectedFile, Screen };

// State shared by all the parsing routines. They return false after fail(), which ends
// parse_transcript at once, so [error] keeps the first mistake.
struct Parser {
  std::vector<Case>& cases;
  ParseError& error;
  Case* current = nullptr;  // the case being read: cases.back(), once there is one
  Block block = Block::None;
  int number = 0;  // of the line being read

  bool fail(const std::string& message) {
    error = {number, message};
    return false;
  }
};

bool parse_number(const std::string& text, long& value) {
  // strtol turns empty text into 0 with nothing left over, which would pass the test at the end.
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  // Base 0 also accepts hex and octal: 0x10 is 16 and 010 is 8. Signs are accepted too, so callers
  // check the range themselves.
  value = std::strtol(text.c_str(), &end, 0);
  // errno, cleared above, catches a value too large for long; the end pointer catches trailing
  // text, as in 12ab.
  return errno == 0 && *end == '\0';
}

// A file name must stay inside the case's temporary directory.
bool safe_file_name(const std::string& name) {
  if (name.empty() || name[0] == '/') return false;
  // Whole path components are compared, so a/../b is refused while a..b is an ordinary name.
  for (const auto& part : fs::path(name)) {
    if (part == "..") return false;
  }
  return true;
}

// Decodes the escapes of [text], reporting a mistake at the current line.
bool decode_line(Parser& p, const std::string& text, std::string& bytes, bool& newline) {
  std::string message;
  if (!decode_escapes(text, bytes, newline, message)) return p.fail(message);
  return true;
}

// --- '|' lines

bool parse_screen_row(Parser& p, std::string content) {
  if (p.current->screen_rows.size() >= SCREEN_ROWS) return p.fail("the screen has only 18 rows");
  // One closing bar is always the frame, so a copied probe row works as is.
  if (!content.empty() && content.back() == '|') content.pop_back();
  ScreenRow row;
  row.line = p.number;
  std::string message;
  if (!decode_cells(content, row.cells, message)) return p.fail(message);
  // Counted after decoding, so an escape is one cell, and before trimming, so surplus blanks are
  // an error too.
  if (row.cells.size() > SCREEN_COLUMNS) return p.fail("a screen row has only 28 cells");
  trim_blank_cells(row.cells);
  p.current->screen_rows.push_back(row);
  return true;
}

bool parse_file_line(Parser& p, const std::string& content) {
  // The block kind selects the list, and its last entry is the file whose directive opened the
  // block. parse_file_entry sets both together, so back() has an element here.
  FileEntry& entry = p.block == Block::Fixture ? p.current->fixtures.back() : p.current->expected_files.back();
  std::string bytes;
  bool newline = true;
  if (!decode_line(p, content, bytes, newline)) return false;
  // The content "ab" becomes ab CR LF by default, ab LF for a file marked lf, and just ab for raw,
  // which matches neither test. Ending the line with \c has the effect of raw for that line alone.
  if (newline && entry.end == LineEnd::Crlf) bytes += "\r\n";
  if (newline && entry.end == LineEnd::Lf) bytes += "\n";
  entry.content.pieces.push_back({bytes, p.number});
  return true;
}

bool parse_bar_line(Parser& p, const std::string& line) {
  // This test also guarantees a current case: only a directive opens a block, and parse_line
  // refuses directives before the first header.
  if (p.block == Block::None) return p.fail("a '|' line must follow @file, @expect-file or @screen");
  if (p.block == Block::Screen) return parse_screen_row(p, line.substr(1));
  return parse_file_line(p, line.substr(1));
}

// --- case headers, input, actions and expected output

bool parse_case_header(Parser& p, const std::string& line) {
  std::string name = line.substr(3);
  // If only blanks follow the ===, the search returns npos and erase clears the whole name, which
  // is then reported as missing.
  name.erase(0, name.find_first_not_of(" \t"));
  while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.pop_back();
  if (name.empty()) return p.fail("a case needs a name after ===");
  p.cases.emplace_back();
  // Taken again for each case, because adding an element may move the whole vector and leave older
  // pointers dangling.
  p.current = &p.cases.back();
  p.current->name = name;
  p.current->line = p.number;
  return true;
}

// Consecutive input lines become one action, sent in one go.
bool parse_input(Parser& p, const std::string& line) {
  std::string content = line.substr(1);
  // Only one space is dropped, so ">x" and "> x" send the same bytes, while a second space belongs
  // to the input.
  if (!content.empty() && content[0] == ' ') content.erase(0, 1);
  std::string bytes;
  bool newline = true;
  if (!decode_line(p, content, bytes, newline)) return false;
  if (newline) bytes += '\n';
  std::vector<Action>& actions = p.current->actions;
  // Only the last action is looked at, so blank lines, comments and expected output between two
  // input lines do not separate them; a signal or a sleep does. The action keeps the number of its
  // first input line.
  if (actions.empty() || actions.back().kind != ActionKind::Input)
    actions.push_back({ActionKind::Input, p.number, "", 0, 0, 0});
  actions.back().input += bytes;
  return true;
}

bool parse_action(Parser& p, const std::string& line) {
  std::vector<std::string> words = split_words(line.substr(1));
  static const std::pair<const char*, int> SIGNALS[] = {{"sigint", SIGINT}, {"sigterm", SIGTERM}, {"sighup", SIGHUP}};
  for (const auto& signal : SIGNALS) {
    if (words.size() == 1 && words[0] == signal.first) {
      // The number of expected pieces read so far places the signal within the output: after three
      // expected lines it stores 3, and joined(3) is the text above the signal line.
      p.current->actions.push_back(
          {ActionKind::Signal, p.number, "", p.current->output.pieces.size(), 0, signal.second});
      return true;
    }
  }
  if (words.size() == 2 && words[0] == "sleep") {
    long ms = 0;
    // The upper bound also makes the cast to int below lossless.
    if (!parse_number(words[1], ms) || ms < 0 || ms > MAX_SLEEP_MS) return p.fail("!sleep needs milliseconds");
    p.current->actions.push_back({ActionKind::Sleep, p.number, "", 0, static_cast<int>(ms), 0});
    return true;
  }
  return p.fail("unknown directive (known: !sigint, !sigterm, !sighup, !sleep N)");
}

// Takes each line no other routine claimed, so output that begins with a marker needs an escape:
// \x3e for '>' or \x40 for '@'. Blank lines are skipped by parse_line, so an expected empty line
// is written as \n\c.
bool parse_expected(Parser& p, const std::string& line) {
  std::string bytes;
  bool newline = true;
  if (!decode_line(p, line, bytes, newline)) return false;
  if (newline) bytes += '\n';
  // One piece per transcript line lets line_at lead from a byte back to its line.
  p.current->output.pieces.push_back({bytes, p.number});
  return true;
}

// --- '@' directives, one routine each; [words] are the directive and its arguments.

bool parse_exit(Parser& p, const std::vector<std::string>& words) {
  long value = 0;
  if (words.size() != 2 || !parse_number(words[1], value) || value < 0 || value > 255)
    return p.fail("@exit needs a code from 0 to 255");
  p.current->exit_code = static_cast<int>(value);
  p.current->exit_line = p.number;
  return true;
}

bool parse_timeout(Parser& p, const std::vector<std::string>& words) {
  char* end = nullptr;
  double seconds = words.size() == 2 ? std::strtod(words[1].c_str(), &end) : 0;
  // The word count is tested first because [end] is still null when strtod was not called. Writing
  // !(seconds > 0) also refuses NaN, which a test for seconds <= 0 would let through; infinity
  // fails the upper bound.
  if (words.size() != 2 || *end != '\0' || !(seconds > 0) || seconds > MAX_TIMEOUT_SECONDS)
    return p.fail("@timeout needs a number of seconds");
  p.current->timeout_seconds = seconds;
  return true;
}

// Reads "@file NAME [lf|raw]" and its @expect-file twin into [entry].
bool parse_file_header(Parser& p, const std::vector<std::string>& words, FileEntry& entry) {
  entry = FileEntry{};
  entry.line = p.number;
  // Files get CR LF ends unless the directive says otherwise, while typed input and expected
  // output use a plain LF.
  entry.end = LineEnd::Crlf;
  if (words.size() < 2 || !safe_file_name(words[1]))
    return p.fail(words[0] + " needs a relative file name inside the case directory");
  entry.name = words[1];
  if (words.size() == 2) return true;
  if (words.size() == 3 && words[2] == "lf") {
    entry.end = LineEnd::Lf;
    return true;
  }
  if (words.size() == 3 && words[2] == "raw") {
    entry.end = LineEnd::Raw;
    return true;
  }
  return p.fail("expected " + words[0] + " NAME, NAME lf or NAME raw");
}

// Adds the file that [words] name to [files]; its '|' lines, of kind [block], follow.
bool parse_file_entry(Parser& p, const std::vector<std::string>& words, std::vector<FileEntry>& files, Block block) {
  // Filled in locally and added only once the header is valid, so a bad directive leaves no
  // half-read entry in the list.
  FileEntry entry;
  if (!parse_file_header(p, words, entry)) return false;
  files.push_back(entry);
  p.block = block;
  return true;
}

bool parse_fixture(Parser& p, const std::vector<std::string>& words) {
  return parse_file_entry(p, words, p.current->fixtures, Block::Fixture);
}

bool parse_expected_file(Parser& p, const std::vector<std::string>& words) {
  return parse_file_entry(p, words, p.current->expected_files, Block::ExpectedFile);
}

bool parse_limit_file_size(Parser& p, const std::vector<std::string>& words) {
  long value = 0;
  if (words.size() != 2 || !parse_number(words[1], value) || value < 0)
    return p.fail("@limit-file-size needs a number of bytes");
  p.current->file_size_limit = value;
  return true;
}

bool parse_no_file(Parser& p, const std::vector<std::string>& words) {
  // A closing * passes the name check as an ordinary character and is stored as written.
  if (words.size() != 2 || !safe_file_name(words[1]))
    return p.fail("@no-file needs a relative file name, or the start of one and *");
  p.current->absent_files.push_back({words[1], p.number});
  return true;
}

// "@symlink NAME TARGET", "@hardlink NAME EXISTING", "@expect-symlink NAME TARGET".
bool parse_link(Parser& p, const std::vector<std::string>& words) {
  // Three directives share this routine and are told apart by their first word. A hard link's
  // second name must stay inside the case directory like the first; a symlink's target is kept as
  // plain text, so it may be absolute or lead nowhere.
  bool hard = words[0] == "@hardlink";
  if (words.size() != 3 || !safe_file_name(words[1]) || (hard && !safe_file_name(words[2])))
    return p.fail(words[0] + " needs a relative file name and a target");
  SpecialFile link{hard ? SpecialKind::Hardlink : SpecialKind::Symlink, words[1], words[2], p.number};
  if (words[0] == "@expect-symlink")
    p.current->expected_links.push_back(link);
  else
    p.current->special_files.push_back(link);
  return true;
}

bool parse_fifo(Parser& p, const std::vector<std::string>& words) {
  if (words.size() != 2 || !safe_file_name(words[1])) return p.fail("@fifo needs a relative file name");
  p.current->special_files.push_back({SpecialKind::Fifo, words[1], "", p.number});
  return true;
}

bool parse_screen(Parser& p, const std::vector<std::string>& words) {
  if (words.size() != 1) return p.fail("@screen takes no arguments; its rows follow as '|' lines");
  if (p.current->has_screen) return p.fail("a case has only one @screen");
  // A flag of its own, so that a @screen without rows differs from a case with no @screen.
  p.current->has_screen = true;
  p.current->screen_line = p.number;
  p.block = Block::Screen;
  return true;
}

bool parse_cursor(Parser& p, const std::vector<std::string>& words) {
  long x = 0, y = 0;
  if (words.size() != 3 || !parse_number(words[1], x) || !parse_number(words[2], y))
    return p.fail("@cursor needs a column and a row");
  // Column 0, row 0 is a valid position, so the values alone could not show whether @cursor was
  // given.
  p.current->has_cursor = true;
  p.current->cursor_x = static_cast<int>(x);
  p.current->cursor_y = static_cast<int>(y);
  p.current->cursor_line = p.number;
  return true;
}

bool parse_posix_only(Parser& p, const std::vector<std::string>& words) {
  if (words.size() != 1) return p.fail("@posix-only takes no arguments");
  p.current->posix_only = true;
  return true;
}

// The common signature lets parse_directive call any routine through the table, so a new directive
// needs only its routine and a row there.
struct Directive {
  const char* name;
  bool (*parse)(Parser&, const std::vector<std::string>&);
};

constexpr Directive DIRECTIVES[] = {
    {"@exit", parse_exit},
    {"@timeout", parse_timeout},
    {"@file", parse_fixture},
    {"@expect-file", parse_expected_file},
    {"@limit-file-size", parse_limit_file_size},
    {"@no-file", parse_no_file},
    {"@symlink", parse_link},
    {"@hardlink", parse_link},
    {"@expect-symlink", parse_link},
    {"@fifo", parse_fifo},
    {"@screen", parse_screen},
    {"@cursor", parse_cursor},
    {"@posix-only", parse_posix_only},
};

bool parse_directive(Parser& p, const std::string& line) {
  // There is at least one word, since parse_line sends only lines that start with '@'. Names must
  // match in full.
  std::vector<std::string> words = split_words(line);
  for (const Directive& directive : DIRECTIVES) {
    if (words[0] == directive.name) return directive.parse(p, words);
  }
  return p.fail("unknown directive " + words[0]);
}

// --- one line of any kind

bool parse_line(Parser& p, const std::string& line) {
  // Must come before the reset below: '|' lines continue the open block, and any other line closes
  // it, even a blank one or a comment.
  if (!line.empty() && line[0] == '|') return parse_bar_line(p, line);
  p.block = Block::None;
  if (line.empty() || line[0] == '#') return true;
  // Tested before the check for a current case, because a header is what creates the first one.
  if (line.compare(0, 3, "===") == 0) return parse_case_header(p, line);
  if (!p.current) return p.fail("only comments and blank lines may come before the first === case");
  switch (line[0]) {
    case '>': return parse_input(p, line);
    case '!': return parse_action(p, line);
    case '@': return parse_directive(p, line);
    default: return parse_expected(p, line);
  }
}

}  // namespace

bool parse_transcript(const std::string& text, std::vector<Case>& cases, ParseError& error) {
  // The parser writes straight into the caller's [cases], so the cases read before a mistake
  // remain there when this returns false.
  Parser parser{cases, error};
  std::istringstream stream(text);
  std::string line;
  while (std::getline(stream, line)) {
    // Counted before parsing, so the first line is 1 and each error or stored number refers to the
    // line in hand.
    parser.number++;
    // A transcript saved with CR LF line ends means the same as one with LF.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!parse_line(parser, line)) return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// The probe's screen dump.

namespace {

std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  // A final newline adds no empty last line, but empty lines in between are kept: "a\n\nb" gives
  // three. When the last line has no newline, start ends up one past the size, which the condition
  // also stops.
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

bool parse_dump_row(const std::string& row, std::vector<int>& cells) {
  std::string message;
  // The length test keeps a single '|' from serving as both bars.
  if (row.size() < 2 || row.front() != '|' || row.back() != '|') return false;
  if (!decode_cells(row.substr(1, row.size() - 2), cells, message)) return false;
  // The probe's rows must be full width, unlike @screen rows, which may stop early.
  return cells.size() == SCREEN_COLUMNS;
}

}  // namespace

bool parse_probe_dump(const std::string& err, std::string& before, ProbeScreen& screen, std::string& error) {
  // The dump is taken from the end of stderr, since the program's own messages may come before it.
  std::vector<std::string> lines = split_lines(err);
  const size_t dump_lines = SCREEN_ROWS + 1;
  if (lines.size() < dump_lines) {
    error = "the probe wrote no screen dump (18 rows and a cursor line) to stderr";
    return false;
  }
  // With 18 rows a dump has 19 lines. Of 21 lines, the first 2 are earlier output, indexes 2 to 19
  // are the rows and index 20 is the cursor line.
  size_t first = lines.size() - dump_lines;
  // [before] and the screen's rows are appended to, not cleared, so the caller should pass empty
  // ones. Both may be partly filled when a later line fails.
  for (size_t i = 0; i < first; i++) before += lines[i] + "\n";
  for (size_t i = first; i < first + SCREEN_ROWS; i++) {
    std::vector<int> cells;
    if (!parse_dump_row(lines[i], cells)) {
      error = "malformed screen dump row: " + visible(lines[i]);
      return false;
    }
    trim_blank_cells(cells);
    screen.rows.push_back(cells);
  }
  // sscanf returns how many numbers it converted, so anything but 2 means that the word or a
  // coordinate did not match.
  if (std::sscanf(lines.back().c_str(), "cursor %d %d", &screen.x, &screen.y) != 2) {
    error = "malformed cursor line: " + visible(lines.back());
    return false;
  }
  return true;
}
