// What the transcript runner tells: a failure names the transcript line to
// blame and shows expected and actual side by side; the runner prints one
// block per failed case, one line per skipped case, and a closing count.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "transcript_format.h"

struct Failure {
  int line;              // the transcript line to blame
  std::string headline;  // why, in one line
  std::string detail;    // what to look at, already indented; may be empty
};

size_t first_difference(const std::string& a, const std::string& b);

// Shows the first [piece_count] pieces of [expected] and [actual] side by
// side, line by line, marking with '>' the line where they first differ.
std::string side_by_side(const Expected& expected, size_t piece_count, const std::string& actual);

// Shows bytes under a title, one visible line each, keeping only the last lines of a long text.
std::string listing(const std::string& title, const std::string& bytes);

std::string signal_name(int number);

// Lists what a case left in its directory, for a file that is not where it was expected.
std::string files_present(const std::filesystem::path& directory);

// Shows all rows of both screens, marking [first_row] with '>' and other rows
// that differ with '*'; [lines] are the transcript lines of the expected rows (0: none).
std::string screen_table(const std::vector<std::vector<int>>& expected, const std::vector<int>& lines,
                         const std::vector<std::vector<int>>& actual, int first_row);

// The runner's own output, on stdout.
void print_failures(const std::string& file, const Case& c, const std::vector<Failure>& failures);
void print_skipped(const std::string& file, const Case& c, const std::string& why);
void print_summary(int passed, int failed, int skipped);
