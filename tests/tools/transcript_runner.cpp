// Runs transcript files against the interpreter: every case starts a fresh
// interpreter process in an empty temporary directory, feeds it the case's input
// and compares its output, exit status, files and screen with what the case expects.
// The format is described in tests/transcripts/README.md.

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int SCREEN_COLUMNS = 28;
constexpr int SCREEN_ROWS = 18;
constexpr double DEFAULT_TIMEOUT_SECONDS = 10.0;
constexpr int OUTPUT_WAIT_MS = 10000;   // longest wait for the output before !sigint or !wait
constexpr int SIGINT_SETTLE_MS = 50;    // lets the interpreter get back into its loop first
constexpr int EXIT_DRAIN_MS = 500;      // how long a descendant may hold the pipes after exit
constexpr size_t DISPLAY_WIDTH_LIMIT = 160;
constexpr size_t SHORT_OUTPUT_LINES = 24;
constexpr size_t CONTEXT_LINES = 4;

// ---------------------------------------------------------------------------
// The escape notation, shared by transcript lines and failure displays.

// Turns the escapes of one transcript line into bytes. A trailing \c clears
// [newline]; any other use of \c, or an unknown escape, is an error.
bool decode_escapes(const std::string& text, std::string& bytes, bool& newline, std::string& error) {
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
        if (i + 2 >= text.size() || !std::isxdigit(static_cast<unsigned char>(text[i + 1])) ||
            !std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
          error = "\\x needs two hex digits";
          return false;
        }
        bytes += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
        i += 2;
        break;
      }
      case 'c':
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

std::string hex2(unsigned value) {
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "\\x%02x", value & 0xffu);
  return buffer;
}

// Shows one line of bytes (without its line end) with every control byte,
// every byte outside ASCII and every trailing space written as an escape, so
// that nothing that differs can look the same.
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
    if (shown.size() > DISPLAY_WIDTH_LIMIT) {
      shown += "... (" + std::to_string(bytes.size() - i - 1) + " more bytes)";
      break;
    }
  }
  return shown;
}

// ---------------------------------------------------------------------------
// Screen cells, in the notation the probe prints and @screen rows use.

// Decodes a row of cell notation into codes; false with [error] on bad notation.
bool decode_cells(const std::string& text, std::vector<int>& cells, std::string& error) {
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
    std::string hex = text.substr(i + 2, digits);
    for (char h : hex) {
      if (!std::isxdigit(static_cast<unsigned char>(h))) {
        error = "bad hex digits in cell escape";
        return false;
      }
    }
    cells.push_back(std::stoi(hex, nullptr, 16));
    i += 1 + digits;
  }
  return true;
}

std::string render_cell(int code) {
  if (code == '\\') return "\\\\";
  if (code >= 0x20 && code <= 0x7e) return std::string(1, static_cast<char>(code));
  char buffer[12];
  if (code < 256) std::snprintf(buffer, sizeof buffer, "\\x%02x", static_cast<unsigned>(code));
  else std::snprintf(buffer, sizeof buffer, "\\w%04x", static_cast<unsigned>(code) & 0xffffu);
  return buffer;
}

void trim_blank_cells(std::vector<int>& cells) {
  while (!cells.empty() && cells.back() == ' ') cells.pop_back();
}

// ---------------------------------------------------------------------------
// Parsed transcripts.

// Expected bytes, kept as the pieces that transcript lines contributed so that
// a difference can be traced back to the line that asked for it.
struct Expected {
  struct Piece {
    std::string bytes;
    int line;
  };
  std::vector<Piece> pieces;

  std::string joined(size_t piece_count) const {
    std::string all;
    for (size_t i = 0; i < piece_count && i < pieces.size(); i++) all += pieces[i].bytes;
    return all;
  }
  std::string joined() const { return joined(pieces.size()); }

  // The transcript line behind byte [offset]; an offset past the end belongs
  // to the last line, since that is where the missing or extra output begins.
  int line_at(size_t offset, int fallback) const {
    size_t start = 0;
    int line = fallback;
    for (const Piece& piece : pieces) {
      line = piece.line;
      if (offset < start + piece.bytes.size()) return line;
      start += piece.bytes.size();
    }
    return line;
  }
};

enum class ActionKind { Input, Wait, Sigint, Sleep };

struct Action {
  ActionKind kind;
  int line;
  std::string input;         // Input: bytes to send
  size_t expected_pieces;    // Wait, Sigint: how much of the output must be there
  int milliseconds;          // Sleep
};

enum class LineEnd { Crlf, Lf, Raw };

struct FileEntry {
  std::string name;
  int line;
  LineEnd end;
  Expected content;
};

struct ScreenRow {
  std::vector<int> cells;
  int line;
};

struct Case {
  std::string name;
  int line = 0;
  std::vector<Action> actions;
  Expected output;
  int exit_code = 0;
  int exit_line = 0;
  double timeout_seconds = DEFAULT_TIMEOUT_SECONDS;
  std::vector<FileEntry> fixtures;
  std::vector<FileEntry> expected_files;
  std::vector<std::pair<std::string, int>> absent_files;
  bool has_screen = false;
  int screen_line = 0;
  std::vector<ScreenRow> screen_rows;
  bool has_cursor = false;
  int cursor_x = 0, cursor_y = 0, cursor_line = 0;
  long file_size_limit = -1;  // RLIMIT_FSIZE for the child in bytes; -1 leaves it as inherited
  bool posix_only = false;    // needs what only a POSIX system has; skipped for the Windows build
};

struct ParseError {
  int line;
  std::string message;
};

std::vector<std::string> split_words(const std::string& text) {
  std::istringstream stream(text);
  std::vector<std::string> words;
  std::string word;
  while (stream >> word) words.push_back(word);
  return words;
}

bool parse_number(const std::string& text, long& value) {
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  value = std::strtol(text.c_str(), &end, 0);
  return errno == 0 && *end == '\0';
}

// A fixture name must stay inside the case's temporary directory.
bool safe_file_name(const std::string& name) {
  if (name.empty() || name[0] == '/') return false;
  for (const auto& part : fs::path(name)) {
    if (part == "..") return false;
  }
  return true;
}

// Reads "@file name [lf|raw|size N byte B]" and its expect-file twin.
bool parse_file_header(const std::vector<std::string>& words, int line, FileEntry& entry,
                       bool& takes_lines, std::string& error) {
  entry = FileEntry{};
  entry.line = line;
  entry.end = LineEnd::Crlf;
  takes_lines = true;
  if (words.size() < 2 || !safe_file_name(words[1])) {
    error = words[0] + " needs a relative file name inside the case directory";
    return false;
  }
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
  long size = 0, byte = 0;
  if (words.size() == 6 && words[2] == "size" && words[4] == "byte" && parse_number(words[3], size) &&
      size >= 0 && size <= (1L << 30) && parse_number(words[5], byte) && byte >= 0 && byte <= 255) {
    entry.content.pieces.push_back({std::string(static_cast<size_t>(size), static_cast<char>(byte)), line});
    takes_lines = false;
    return true;
  }
  error = "expected " + words[0] + " NAME, NAME lf, NAME raw or NAME size N byte B";
  return false;
}

// Parses a whole transcript file; on a mistake returns false with [error] set.
bool parse_transcript(const std::string& text, std::vector<Case>& cases, ParseError& error) {
  enum class Block { None, Fixture, ExpectedFile, Screen };
  Block block = Block::None;
  Case* current = nullptr;
  std::istringstream stream(text);
  std::string line;
  int number = 0;
  auto fail = [&](const std::string& message) {
    error = {number, message};
    return false;
  };

  while (std::getline(stream, line)) {
    number++;
    // A transcript saved with CR LF line ends means the same as one with LF.
    if (!line.empty() && line.back() == '\r') line.pop_back();

    if (!line.empty() && line[0] == '|') {
      if (block == Block::None) return fail("a '|' line must follow @file, @expect-file or @screen");
      std::string content = line.substr(1);
      if (block == Block::Screen) {
        if (current->screen_rows.size() >= SCREEN_ROWS) return fail("the screen has only 18 rows");
        // One closing bar is always the frame, so a copied probe row works as is.
        if (!content.empty() && content.back() == '|') content.pop_back();
        ScreenRow row;
        row.line = number;
        std::string message;
        if (!decode_cells(content, row.cells, message)) return fail(message);
        if (row.cells.size() > SCREEN_COLUMNS) return fail("a screen row has only 28 cells");
        trim_blank_cells(row.cells);
        current->screen_rows.push_back(row);
        continue;
      }
      FileEntry& entry = block == Block::Fixture ? current->fixtures.back() : current->expected_files.back();
      std::string bytes, message;
      bool newline = true;
      if (!decode_escapes(content, bytes, newline, message)) return fail(message);
      if (newline && entry.end == LineEnd::Crlf) bytes += "\r\n";
      if (newline && entry.end == LineEnd::Lf) bytes += "\n";
      entry.content.pieces.push_back({bytes, number});
      continue;
    }
    block = Block::None;

    if (line.empty() || line[0] == '#') continue;

    if (line.compare(0, 3, "===") == 0) {
      std::string name = line.substr(3);
      name.erase(0, name.find_first_not_of(" \t"));
      while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.pop_back();
      if (name.empty()) return fail("a case needs a name after ===");
      cases.emplace_back();
      current = &cases.back();
      current->name = name;
      current->line = number;
      continue;
    }
    if (!current) return fail("only comments and blank lines may come before the first === case");

    if (line[0] == '>') {
      std::string content = line.substr(1);
      if (!content.empty() && content[0] == ' ') content.erase(0, 1);
      std::string bytes, message;
      bool newline = true;
      if (!decode_escapes(content, bytes, newline, message)) return fail(message);
      if (newline) bytes += '\n';
      if (current->actions.empty() || current->actions.back().kind != ActionKind::Input)
        current->actions.push_back({ActionKind::Input, number, "", 0, 0});
      current->actions.back().input += bytes;
      continue;
    }

    if (line[0] == '!') {
      std::vector<std::string> words = split_words(line.substr(1));
      size_t pieces = current->output.pieces.size();
      if (words.size() == 1 && words[0] == "sigint") {
        current->actions.push_back({ActionKind::Sigint, number, "", pieces, 0});
      } else if (words.size() == 1 && words[0] == "wait") {
        current->actions.push_back({ActionKind::Wait, number, "", pieces, 0});
      } else if (words.size() == 2 && words[0] == "sleep") {
        long ms = 0;
        if (!parse_number(words[1], ms) || ms < 0 || ms > 600000) return fail("!sleep needs milliseconds");
        current->actions.push_back({ActionKind::Sleep, number, "", 0, static_cast<int>(ms)});
      } else {
        return fail("unknown directive (known: !sigint, !wait, !sleep N)");
      }
      continue;
    }

    if (line[0] == '@') {
      std::vector<std::string> words = split_words(line);
      const std::string& word = words[0];
      long value = 0;
      if (word == "@exit") {
        if (words.size() != 2 || !parse_number(words[1], value) || value < 0 || value > 255)
          return fail("@exit needs a code from 0 to 255");
        current->exit_code = static_cast<int>(value);
        current->exit_line = number;
      } else if (word == "@timeout") {
        char* end = nullptr;
        double seconds = words.size() == 2 ? std::strtod(words[1].c_str(), &end) : 0;
        if (words.size() != 2 || *end != '\0' || !(seconds > 0) || seconds > 3600)
          return fail("@timeout needs a number of seconds");
        current->timeout_seconds = seconds;
      } else if (word == "@file" || word == "@expect-file") {
        FileEntry entry;
        bool takes_lines = true;
        std::string message;
        if (!parse_file_header(words, number, entry, takes_lines, message)) return fail(message);
        if (word == "@file") {
          current->fixtures.push_back(entry);
          if (takes_lines) block = Block::Fixture;
        } else {
          current->expected_files.push_back(entry);
          if (takes_lines) block = Block::ExpectedFile;
        }
      } else if (word == "@limit-file-size") {
        if (words.size() != 2 || !parse_number(words[1], value) || value < 0)
          return fail("@limit-file-size needs a number of bytes");
        current->file_size_limit = value;
      } else if (word == "@posix-only") {
        if (words.size() != 1) return fail("@posix-only takes no arguments");
        current->posix_only = true;
      } else if (word == "@no-file") {
        if (words.size() != 2 || !safe_file_name(words[1])) return fail("@no-file needs a relative file name");
        current->absent_files.push_back({words[1], number});
      } else if (word == "@screen") {
        if (words.size() != 1) return fail("@screen takes no arguments; its rows follow as '|' lines");
        if (current->has_screen) return fail("a case has only one @screen");
        current->has_screen = true;
        current->screen_line = number;
        block = Block::Screen;
      } else if (word == "@cursor") {
        long x = 0, y = 0;
        if (words.size() != 3 || !parse_number(words[1], x) || !parse_number(words[2], y))
          return fail("@cursor needs a column and a row");
        current->has_cursor = true;
        current->cursor_x = static_cast<int>(x);
        current->cursor_y = static_cast<int>(y);
        current->cursor_line = number;
      } else {
        return fail("unknown directive " + word);
      }
      continue;
    }

    std::string bytes, message;
    bool newline = true;
    if (!decode_escapes(line, bytes, newline, message)) return fail(message);
    if (newline) bytes += '\n';
    current->output.pieces.push_back({bytes, number});
  }
  return true;
}

// ---------------------------------------------------------------------------
// Failure displays.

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

size_t first_difference(const std::string& a, const std::string& b) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; i++) {
    if (a[i] != b[i]) return i;
  }
  return n;
}

// Shows expected and actual bytes side by side, line by line, marking with '>'
// the line where they first differ: all of it when short, else that line with
// a few lines of context.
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
  width = std::min(width, size_t(60));

  std::ostringstream out;
  out << "          " << std::string("expected") << std::string(width - 8, ' ') << " | actual\n";
  if (first > 0) out << "          ... " << first << " lines above\n";
  for (size_t i = first; i < last; i++) {
    out << (i == diff_line ? "  >" : "   ");
    std::string number = i < left.size() && left[i].source_line > 0 ? std::to_string(left[i].source_line) : "";
    out << std::string(number.size() < 6 ? 6 - number.size() : 0, ' ') << number << ' ';
    std::string l = i < left.size() ? left[i].text : "";
    std::string r = i < right.size() ? right[i].text : "";
    if (i >= left.size()) l = "(nothing)";
    if (i >= right.size()) r = "(nothing)";
    out << l << std::string(l.size() < width ? width - l.size() : 0, ' ') << " | " << r << '\n';
  }
  if (last < rows) out << "          ... " << rows - last << " lines below\n";
  if (rows == 0) out << "          (both empty)\n";
  return out.str();
}

// Shows bytes under a title, one visible line each, keeping only the last lines of a long text.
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

// ---------------------------------------------------------------------------
// The interpreter process.

class Child {
 public:
  std::string out, err;
  bool exited = false;  // it has ended (and its group was killed), status known
  int status = 0;

  ~Child() {
    kill_group();
    close_fd(in_);
    close_fd(out_);
    close_fd(err_);
  }

  bool start(const std::vector<std::string>& wrapper, const std::string& program, const std::string& directory,
             long file_size_limit, std::string& error) {
    int in_pipe[2], out_pipe[2], err_pipe[2];
    if (pipe(in_pipe) != 0 || pipe(out_pipe) != 0 || pipe(err_pipe) != 0) {
      error = std::string("pipe: ") + std::strerror(errno);
      return false;
    }
    pid_ = fork();
    if (pid_ < 0) {
      error = std::string("fork: ") + std::strerror(errno);
      return false;
    }
    if (pid_ == 0) {
      // Its own process group lets a timeout kill anything it started.
      setpgid(0, 0);
      dup2(in_pipe[0], 0);
      dup2(out_pipe[1], 1);
      dup2(err_pipe[1], 2);
      for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]}) close(fd);
      // Ignored signals stay ignored across exec; the interpreter must see them as usual.
      signal(SIGPIPE, SIG_DFL);
      signal(SIGINT, SIG_DFL);
      // Left at its default, so that a write past the limit ends an interpreter
      // that does not ignore SIGXFSZ itself, and the case shows that.
      signal(SIGXFSZ, SIG_DFL);
      if (file_size_limit >= 0) {
        // Only the soft limit: the hard one stays, and a limit above it is refused.
        struct rlimit limit;
        bool set = getrlimit(RLIMIT_FSIZE, &limit) == 0;
        limit.rlim_cur = static_cast<rlim_t>(file_size_limit);
        if (!set || setrlimit(RLIMIT_FSIZE, &limit) != 0) {
          const char* message = "transcript runner: cannot set the file size limit\n";
          ssize_t ignored = write(2, message, std::strlen(message));
          (void)ignored;
          _exit(126);
        }
      }
      unsetenv("DISPLAY");
      unsetenv("WAYLAND_DISPLAY");
      if (chdir(directory.c_str()) != 0) _exit(126);
      std::vector<char*> command;
      for (const std::string& word : wrapper) command.push_back(const_cast<char*>(word.c_str()));
      command.push_back(const_cast<char*>(program.c_str()));
      command.push_back(nullptr);
      execvp(command[0], command.data());
      const char* message = "transcript runner: cannot execute the interpreter\n";
      ssize_t ignored = write(2, message, std::strlen(message));
      (void)ignored;
      _exit(127);
    }
    // Set it from this side too, so that it holds before the child gets to run.
    setpgid(pid_, pid_);
    close(in_pipe[0]);
    close(out_pipe[1]);
    close(err_pipe[1]);
    in_ = in_pipe[1];
    out_ = out_pipe[0];
    err_ = err_pipe[0];
    for (int fd : {in_, out_, err_}) {
      fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
      fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    return true;
  }

  void send(const std::string& bytes) {
    if (in_ >= 0) pending_ += bytes;
  }
  bool sending() const { return in_ >= 0 && written_ < pending_.size(); }
  void close_input() { close_fd(in_); }
  bool outputs_open() const { return out_ >= 0 || err_ >= 0; }
  void interrupt() {
    if (pid_ > 0 && !exited) kill(pid_, SIGINT);
  }

  // Moves bytes in both directions for at most [max_ms], and notices an exit.
  void pump(int max_ms) {
    pollfd fds[3];
    nfds_t count = 0;
    if (sending()) fds[count++] = {in_, POLLOUT, 0};
    if (out_ >= 0) fds[count++] = {out_, POLLIN, 0};
    if (err_ >= 0) fds[count++] = {err_, POLLIN, 0};
    // A short poll keeps an exit noticed promptly even while pipes stay open.
    int wait = std::max(0, std::min(max_ms, 10));
    int ready = poll(count ? fds : nullptr, count, wait);
    if (ready > 0) {
      for (nfds_t i = 0; i < count; i++) {
        if (!fds[i].revents) continue;
        if (fds[i].fd == in_) write_some();
        else if (fds[i].fd == out_) read_all(out_, out);
        else if (fds[i].fd == err_) read_all(err_, err);
      }
    }
    notice_exit();
  }

  // Kills the whole process group and collects the child; used on timeout and at the end.
  void kill_group() {
    if (pid_ <= 0) return;
    kill(-pid_, SIGKILL);
    if (!exited) {
      int st = 0;
      while (waitpid(pid_, &st, 0) < 0 && errno == EINTR) {
      }
      status = st;
      exited = true;
    }
    pid_ = -1;
  }

  // Reads what is left in the pipes without waiting for them to close.
  void drain() {
    if (out_ >= 0) read_all(out_, out);
    if (err_ >= 0) read_all(err_, err);
  }

 private:
  pid_t pid_ = -1;
  int in_ = -1, out_ = -1, err_ = -1;
  std::string pending_;
  size_t written_ = 0;

  static void close_fd(int& fd) {
    if (fd >= 0) close(fd);
    fd = -1;
  }

  void write_some() {
    while (sending()) {
      ssize_t n = write(in_, pending_.data() + written_, pending_.size() - written_);
      if (n > 0) {
        written_ += static_cast<size_t>(n);
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        return;
      } else {
        // EPIPE: it stopped reading, so the rest of the input has nowhere to go.
        close_input();
        return;
      }
    }
  }

  static void read_all(int& fd, std::string& into) {
    char buffer[65536];
    for (;;) {
      ssize_t n = read(fd, buffer, sizeof buffer);
      if (n > 0) {
        into.append(buffer, static_cast<size_t>(n));
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        return;
      } else {
        close_fd(fd);
        return;
      }
    }
  }

  // Looks at an exit without collecting it, so that the group id cannot be
  // reused before the rest of the group is killed.
  void notice_exit() {
    if (exited || pid_ <= 0) return;
    siginfo_t info;
    std::memset(&info, 0, sizeof info);
    if (waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid_) {
      kill(-pid_, SIGKILL);
      int st = 0;
      while (waitpid(pid_, &st, 0) < 0 && errno == EINTR) {
      }
      status = st;
      exited = true;
    }
  }
};

// ---------------------------------------------------------------------------
// Running and checking one case.

struct Failure {
  int line;
  std::string headline;
  std::string detail;
};

struct Options {
  std::string kiplo, probe, only;
  std::vector<std::string> wrapper;  // words run before the interpreter's path, such as an emulator
  bool windows = false;              // the Windows build: CR LF is read as LF, @posix-only cases skipped
};

// The Windows build writes its standard streams as text: every LF arrives as CR LF.
std::string lf_lines(const std::string& text) {
  std::string lines;
  lines.reserve(text.size());
  for (size_t i = 0; i < text.size(); i++) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    lines += text[i];
  }
  return lines;
}

enum class BannerState { Incomplete, Bad, Good };

// Checks the two banner lines; on success [body] is where the rest begins.
BannerState banner(const std::string& out, size_t& body) {
  static const std::string title = "KIPLO Tiny BASIC";
  size_t first = out.find('\n');
  // Until the first line is complete, only a start that can no longer become the title is bad.
  size_t known = std::min(first == std::string::npos ? out.size() : first, title.size());
  if (out.compare(0, known, title, 0, known) != 0) return BannerState::Bad;
  if (first == std::string::npos) return BannerState::Incomplete;
  if (first < title.size()) return BannerState::Bad;
  size_t second = out.find('\n', first + 1);
  if (second == std::string::npos) return BannerState::Incomplete;
  body = second + 1;
  return BannerState::Good;
}

std::string body_of(const std::string& out) {
  size_t body = 0;
  return banner(out, body) == BannerState::Good ? out.substr(body) : out;
}

bool write_file(const fs::path& path, const std::string& bytes) {
  std::error_code ignored;
  fs::create_directories(path.parent_path(), ignored);
  std::ofstream file(path, std::ios::binary);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(file);
}

bool read_file(const fs::path& path, std::string& bytes) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  std::ostringstream content;
  content << file.rdbuf();
  bytes = content.str();
  return true;
}

// Lists what the case left in its directory, for a file that is not where it was expected.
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

struct ProbeScreen {
  std::vector<std::vector<int>> rows;
  std::vector<std::string> raw_rows;
  int x = 0, y = 0;
};

// Splits the probe's stderr into what came before the screen dump and the dump itself.
bool parse_probe_dump(const std::string& err, std::string& before, ProbeScreen& screen, std::string& error) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < err.size()) {
    size_t end = err.find('\n', start);
    if (end == std::string::npos) end = err.size();
    lines.push_back(err.substr(start, end - start));
    start = end + 1;
  }
  const size_t dump_lines = SCREEN_ROWS + 1;
  if (lines.size() < dump_lines) {
    error = "the probe wrote no screen dump (18 rows and a cursor line) to stderr";
    return false;
  }
  size_t first = lines.size() - dump_lines;
  for (size_t i = 0; i < first; i++) before += lines[i] + "\n";
  for (size_t i = first; i < first + SCREEN_ROWS; i++) {
    const std::string& row = lines[i];
    std::vector<int> cells;
    std::string message;
    if (row.size() < 2 || row.front() != '|' || row.back() != '|' ||
        !decode_cells(row.substr(1, row.size() - 2), cells, message) || cells.size() != SCREEN_COLUMNS) {
      error = "malformed screen dump row: " + visible(row);
      return false;
    }
    screen.raw_rows.push_back(row);
    trim_blank_cells(cells);
    screen.rows.push_back(cells);
  }
  if (std::sscanf(lines.back().c_str(), "cursor %d %d", &screen.x, &screen.y) != 2) {
    error = "malformed cursor line: " + visible(lines.back());
    return false;
  }
  return true;
}

std::string render_row(const std::vector<int>& cells) {
  std::string text = "|";
  for (int c : cells) text += render_cell(c);
  for (size_t i = cells.size(); i < SCREEN_COLUMNS; i++) text += ' ';
  return text + "|";
}

void check_screen(const Case& c, const ProbeScreen& screen, std::vector<Failure>& failures) {
  if (c.has_screen) {
    int first_row = -1, first_line = c.screen_line;
    std::vector<std::vector<int>> expected(SCREEN_ROWS);
    std::vector<int> lines(SCREEN_ROWS, 0);
    for (size_t i = 0; i < c.screen_rows.size(); i++) {
      expected[i] = c.screen_rows[i].cells;
      lines[i] = c.screen_rows[i].line;
    }
    for (int r = 0; r < SCREEN_ROWS; r++) {
      if (expected[static_cast<size_t>(r)] != screen.rows[static_cast<size_t>(r)]) {
        first_row = r;
        if (lines[static_cast<size_t>(r)] > 0) first_line = lines[static_cast<size_t>(r)];
        break;
      }
    }
    if (first_row >= 0) {
      std::ostringstream out;
      // Escaped cells take more than one character, so the expected column is
      // padded to its widest row to keep the actual rows lined up.
      size_t width = SCREEN_COLUMNS + 2;
      for (const auto& row : expected) width = std::max(width, render_row(row).size());
      out << "          row  expected" << std::string(width - 8, ' ') << "  actual\n";
      for (int r = 0; r < SCREEN_ROWS; r++) {
        size_t i = static_cast<size_t>(r);
        bool differs = expected[i] != screen.rows[i];
        std::string number = lines[i] > 0 ? std::to_string(lines[i]) : "";
        std::string shown = render_row(expected[i]);
        out << (r == first_row ? "  >" : differs ? "  *" : "   ") << std::string(6 - std::min<size_t>(6, number.size()), ' ')
            << number << (r < 10 ? "   " : "  ") << r << "  " << shown << std::string(width - shown.size(), ' ') << "  "
            << render_row(screen.rows[i]) << '\n';
      }
      failures.push_back({first_line, "screen differs from row " + std::to_string(first_row) + " on ('*': other rows that differ)",
                          out.str()});
    }
  }
  if (c.has_cursor && (screen.x != c.cursor_x || screen.y != c.cursor_y)) {
    failures.push_back({c.cursor_line,
                        "cursor is at " + std::to_string(screen.x) + " " + std::to_string(screen.y) + ", expected " +
                            std::to_string(c.cursor_x) + " " + std::to_string(c.cursor_y),
                        ""});
  }
}

std::vector<Failure> run_case(const Case& c, const Options& options) {
  std::vector<Failure> failures;
  bool uses_probe = c.has_screen || c.has_cursor;
  if (uses_probe && options.probe.empty()) {
    failures.push_back({c.line, "this case checks the screen and needs --probe", ""});
    return failures;
  }

  std::error_code ec;
  std::string pattern = (fs::temp_directory_path(ec) / "kiplo-transcript-XXXXXX").string();
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (!mkdtemp(name.data())) {
    failures.push_back({c.line, std::string("cannot make a temporary directory: ") + std::strerror(errno), ""});
    return failures;
  }
  fs::path directory(name.data());
  struct Cleanup {
    fs::path path;
    ~Cleanup() {
      std::error_code ignored;
      fs::remove_all(path, ignored);
    }
  } cleanup{directory};

  for (const FileEntry& fixture : c.fixtures) {
    if (!write_file(directory / fixture.name, fixture.content.joined())) {
      failures.push_back({fixture.line, "cannot write the fixture " + fixture.name, ""});
      return failures;
    }
  }

  Child child;
  auto output = [&]() { return options.windows ? lf_lines(child.out) : child.out; };
  auto errors = [&]() { return options.windows ? lf_lines(child.err) : child.err; };
  std::string error;
  if (!child.start(options.wrapper, uses_probe ? options.probe : options.kiplo, directory.string(), c.file_size_limit,
                   error)) {
    failures.push_back({c.line, error, ""});
    return failures;
  }
  Clock::time_point started = Clock::now();
  Clock::time_point deadline = started + std::chrono::milliseconds(static_cast<long>(c.timeout_seconds * 1000));
  auto ms_until = [](Clock::time_point t) {
    return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(t - Clock::now()).count());
  };
  auto timeout_text = [&]() {
    std::ostringstream s;
    s << c.timeout_seconds;
    return s.str();
  };
  auto fail_with_output = [&](int line, const std::string& headline, size_t pieces) {
    child.kill_group();
    child.drain();
    std::string detail = output().empty() ? "    stdout (empty)\n" : side_by_side(c.output, pieces, body_of(output()));
    if (!errors().empty()) detail += listing("stderr", errors());
    failures.push_back({line, headline, detail});
    return failures;
  };
  auto flush_input = [&]() {
    while (child.sending() && Clock::now() < deadline) child.pump(ms_until(deadline));
  };

  for (const Action& action : c.actions) {
    if (action.kind == ActionKind::Input) {
      child.send(action.input);
      continue;
    }
    flush_input();
    if (action.kind == ActionKind::Sleep) {
      Clock::time_point until = std::min(deadline, Clock::now() + std::chrono::milliseconds(action.milliseconds));
      while (Clock::now() < until) child.pump(ms_until(until));
      if (Clock::now() >= deadline)
        return fail_with_output(action.line, "timed out after " + timeout_text() + " s during !sleep", c.output.pieces.size());
      continue;
    }
    const char* directive = action.kind == ActionKind::Sigint ? "!sigint" : "!wait";
    std::string wanted = c.output.joined(action.expected_pieces);
    Clock::time_point until = std::min(deadline, Clock::now() + std::chrono::milliseconds(OUTPUT_WAIT_MS));
    for (;;) {
      size_t body = 0;
      BannerState state = banner(output(), body);
      if (state == BannerState::Bad)
        return fail_with_output(c.line, "stdout does not begin with the two banner lines (\"KIPLO Tiny BASIC...\")",
                                action.expected_pieces);
      if (state == BannerState::Good) {
        std::string so_far = output().substr(body);
        if (so_far == wanted) break;
        if (so_far.size() > wanted.size() || wanted.compare(0, so_far.size(), so_far) != 0) {
          size_t offset = first_difference(wanted, so_far);
          int line = offset >= wanted.size() ? action.line : c.output.line_at(offset, action.line);
          return fail_with_output(line, std::string("stdout differs from what must be there before ") + directive +
                                            " at line " + std::to_string(action.line),
                                  action.expected_pieces);
        }
      }
      if (child.exited && !child.outputs_open()) {
        // Blame the first expected line that never came, since that is what is missing.
        size_t offset = first_difference(wanted, body_of(output()));
        return fail_with_output(c.output.line_at(offset, action.line),
                                std::string("the interpreter ended before the output expected before ") + directive +
                                    " at line " + std::to_string(action.line) + " appeared",
                                action.expected_pieces);
      }
      if (Clock::now() >= until) {
        bool case_timeout = until >= deadline;
        std::string why = case_timeout ? "timed out after " + timeout_text() + " s" : "gave up after 10 s";
        return fail_with_output(action.line, why + " waiting for the output expected before " + directive,
                                action.expected_pieces);
      }
      child.pump(ms_until(until));
    }
    if (action.kind == ActionKind::Sigint) {
      Clock::time_point settle = Clock::now() + std::chrono::milliseconds(SIGINT_SETTLE_MS);
      while (Clock::now() < settle) child.pump(ms_until(settle));
      child.interrupt();
    }
  }

  flush_input();
  child.close_input();
  Clock::time_point exit_seen{};
  while (Clock::now() < deadline) {
    if (child.exited) {
      if (!child.outputs_open()) break;
      if (exit_seen == Clock::time_point{}) exit_seen = Clock::now();
      if (Clock::now() - exit_seen > std::chrono::milliseconds(EXIT_DRAIN_MS)) break;
    }
    child.pump(ms_until(deadline));
  }
  if (!child.exited) return fail_with_output(c.line, "timed out after " + timeout_text() + " s", c.output.pieces.size());
  child.kill_group();
  child.drain();

  if (WIFSIGNALED(child.status))
    return fail_with_output(c.line, "the interpreter was killed by signal " + signal_name(WTERMSIG(child.status)),
                            c.output.pieces.size());

  bool output_shown = false;
  size_t body = 0;
  if (banner(output(), body) != BannerState::Good) {
    failures.push_back({c.line, "stdout does not begin with the two banner lines (\"KIPLO Tiny BASIC...\")",
                        listing("stdout", output())});
    output_shown = true;
  } else {
    std::string actual = output().substr(body);
    std::string wanted = c.output.joined();
    if (actual != wanted) {
      size_t offset = first_difference(wanted, actual);
      std::string headline = offset >= wanted.size() ? "stdout goes on after the expected output" : "stdout differs";
      failures.push_back({c.output.line_at(offset, c.line), headline, side_by_side(c.output, c.output.pieces.size(), actual)});
      output_shown = true;
    }
  }

  int code = WEXITSTATUS(child.status);
  if (code != c.exit_code) {
    failures.push_back({c.exit_line ? c.exit_line : c.line,
                        "exit code " + std::to_string(code) + ", expected " + std::to_string(c.exit_code),
                        output_shown ? "" : listing("stdout after the banner", body_of(output()))});
  }

  ProbeScreen screen;
  bool screen_read = false;
  if (uses_probe) {
    std::string before, message;
    if (!parse_probe_dump(errors(), before, screen, message)) {
      failures.push_back({c.line, message, listing("stderr", errors())});
    } else {
      screen_read = true;
      if (!before.empty()) failures.push_back({c.line, "unexpected stderr output", listing("stderr", before)});
    }
  } else if (!errors().empty()) {
    failures.push_back({c.line, "unexpected stderr output", listing("stderr", errors())});
  }

  for (const FileEntry& entry : c.expected_files) {
    std::string content;
    if (!read_file(directory / entry.name, content)) {
      failures.push_back({entry.line, "the file " + entry.name + " does not exist", files_present(directory)});
      continue;
    }
    std::string wanted = entry.content.joined();
    if (content != wanted) {
      size_t offset = first_difference(wanted, content);
      failures.push_back({entry.content.line_at(offset, entry.line), "the file " + entry.name + " differs",
                          side_by_side(entry.content, entry.content.pieces.size(), content)});
    }
  }
  for (const auto& absent : c.absent_files) {
    if (fs::exists(directory / absent.first, ec))
      failures.push_back({absent.second, "the file " + absent.first + " exists", ""});
  }

  if (screen_read) check_screen(c, screen, failures);
  return failures;
}

// ---------------------------------------------------------------------------

void usage() {
  std::cerr << "usage: transcript_runner --kiplo PATH [--probe PATH] [--only SUBSTRING] [--wrapper COMMAND]\n"
               "                         [--windows] FILE...\n";
}

}  // namespace

int main(int argc, char** argv) {
  // A child that dies early must show up as a failed case, not kill the runner.
  signal(SIGPIPE, SIG_IGN);

  Options options;
  std::vector<std::string> files;
  for (int i = 1; i < argc; i++) {
    std::string arg = argv[i];
    if ((arg == "--kiplo" || arg == "--probe" || arg == "--only" || arg == "--wrapper") && i + 1 < argc) {
      std::string value = argv[++i];
      if (arg == "--kiplo") options.kiplo = value;
      else if (arg == "--probe") options.probe = value;
      else if (arg == "--wrapper") options.wrapper = split_words(value);
      else options.only = value;
    } else if (arg == "--windows") {
      options.windows = true;
    } else if (!arg.empty() && arg[0] == '-') {
      usage();
      return 2;
    } else {
      files.push_back(arg);
    }
  }
  if (options.kiplo.empty() || files.empty()) {
    usage();
    return 2;
  }
  // Cases run in their own directories, so the programs are named absolutely.
  for (std::string* program : {&options.kiplo, &options.probe}) {
    if (program->empty()) continue;
    *program = fs::absolute(*program).string();
    if (access(program->c_str(), X_OK) != 0) {
      std::cerr << "transcript_runner: cannot execute " << *program << '\n';
      return 2;
    }
  }

  int passed = 0, failed = 0, skipped = 0;
  for (const std::string& file : files) {
    std::string text;
    if (!read_file(file, text)) {
      std::cout << file << ": cannot read the transcript\n";
      failed++;
      continue;
    }
    std::vector<Case> cases;
    ParseError error;
    if (!parse_transcript(text, cases, error)) {
      std::cout << file << ':' << error.line << ": transcript error: " << error.message << '\n';
      failed++;
      continue;
    }
    for (const Case& c : cases) {
      if (!options.only.empty() && c.name.find(options.only) == std::string::npos) continue;
      if (options.windows && c.posix_only) {
        skipped++;
        continue;
      }
      std::vector<Failure> failures = run_case(c, options);
      if (failures.empty()) {
        passed++;
        continue;
      }
      failed++;
      for (const Failure& f : failures) {
        std::cout << file << ':' << f.line << ": FAIL [" << c.name << "] " << f.headline << '\n' << f.detail;
      }
      std::cout.flush();
    }
  }
  if (passed + failed + skipped == 0) std::cout << "no case matched\n";
  std::cout << passed << " passed, " << failed << " failed";
  if (skipped > 0) std::cout << ", " << skipped << " skipped (POSIX only)";
  std::cout << '\n';
  return failed == 0 && passed + skipped > 0 ? 0 : 1;
}
