// The transcript format: the escape and screen-cell notations, the parsed form
// of a case, and the parsers for a transcript file and for the probe's screen
// dump. tests/transcripts/README.md describes the format for its writers.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

constexpr int SCREEN_COLUMNS = 28;
constexpr int SCREEN_ROWS = 18;
constexpr double DEFAULT_TIMEOUT_SECONDS = 10.0;

// ---------------------------------------------------------------------------
// Notations.

// Turns the escapes of one transcript line into bytes. A trailing \c clears
// [newline]; any other use of \c, or an unknown escape, is an error.
bool decode_escapes(const std::string& text, std::string& bytes, bool& newline, std::string& error);

// Shows one line of bytes (without its line end) with every control byte,
// every byte outside ASCII and every trailing space written as an escape, so
// that nothing that differs can look the same.
std::string visible(const std::string& bytes);

// Decodes a row of cell notation into codes; false with [error] on bad notation.
bool decode_cells(const std::string& text, std::vector<int>& cells, std::string& error);
std::string render_cell(int code);
// A whole row between its frame bars, padded to the screen's width.
std::string render_row(const std::vector<int>& cells);
void trim_blank_cells(std::vector<int>& cells);

// The words of [text], split at blanks.
std::vector<std::string> split_words(const std::string& text);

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

  std::string joined(size_t piece_count) const;
  std::string joined() const { return joined(pieces.size()); }
  // The transcript line behind byte [offset]; an offset past the end belongs
  // to the last line, since that is where the missing or extra output begins.
  int line_at(size_t offset, int fallback) const;
};

enum class ActionKind { Input, Signal, Sleep };

struct Action {
  ActionKind kind;
  int line;
  std::string input;       // Input: bytes to send
  size_t expected_pieces;  // Signal: how much of the output must be there first
  int milliseconds;        // Sleep
  int signal_number;       // Signal: SIGINT, SIGTERM or SIGHUP
};

enum class LineEnd { Crlf, Lf, Raw };

struct FileEntry {
  std::string name;
  int line;
  LineEnd end;
  Expected content;
};

// A fixture that is no regular file: a symbolic link, a second name for a
// fixture, or a named pipe.
enum class SpecialKind { Symlink, Hardlink, Fifo };

struct SpecialFile {
  SpecialKind kind;
  std::string name;
  std::string target;  // the link's text, or the existing name for a hard link
  int line;
};

struct ScreenRow {
  std::vector<int> cells;
  int line;
};

struct Case {
  std::string name;
  int line = 0;  // the === line
  std::vector<Action> actions;
  Expected output;
  int exit_code = 0;
  int exit_line = 0;
  double timeout_seconds = DEFAULT_TIMEOUT_SECONDS;
  std::vector<FileEntry> fixtures;
  std::vector<FileEntry> expected_files;
  std::vector<std::pair<std::string, int>> absent_files;  // name and the @no-file line
  std::vector<SpecialFile> special_files;   // made after the fixtures, in order
  std::vector<SpecialFile> expected_links;  // symbolic links that must still be there
  bool has_screen = false;
  int screen_line = 0;
  std::vector<ScreenRow> screen_rows;
  bool has_cursor = false;
  int cursor_x = 0, cursor_y = 0, cursor_line = 0;
  long file_size_limit = -1;  // RLIMIT_FSIZE for the child in bytes; -1 leaves it as inherited
  bool posix_only = false;    // skipped when the runner is told to skip such cases

  bool uses_probe() const { return has_screen || has_cursor; }
};

struct ParseError {
  int line;
  std::string message;
};

// Parses a whole transcript file; on a mistake returns false with [error] set.
bool parse_transcript(const std::string& text, std::vector<Case>& cases, ParseError& error);

// ---------------------------------------------------------------------------
// The probe's screen dump: 18 rows of '|' + 28 cells + '|', then "cursor X Y".

struct ProbeScreen {
  std::vector<std::vector<int>> rows;  // without trailing blank cells
  int x = 0, y = 0;
};

// Splits the probe's stderr into what came before the screen dump and the dump itself.
bool parse_probe_dump(const std::string& err, std::string& before, ProbeScreen& screen, std::string& error);
