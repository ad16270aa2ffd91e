// Runs transcript files against the interpreter: reads the options, parses
// each file and runs its cases one after another, and ends with the count.
// The format is described in tests/transcripts/README.md; the work is done in
// transcript_format (parsing), transcript_case with transcript_child (running
// and checking a case) and transcript_report (what is printed).

#include <csignal>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include <unistd.h>

#include "transcript_case.h"
#include "transcript_format.h"
#include "transcript_report.h"

namespace fs = std::filesystem;

namespace {

struct Options {
  std::string kiplo, probe, only;
  std::vector<std::string> wrapper;  // words to run the programs under, e.g. an emulator
  bool skip_posix_only = false;
  bool text_streams = false;
  std::vector<std::string> files;
};

void usage() {
  std::cerr << "usage: transcript_runner --kiplo PATH [--probe PATH] [--only SUBSTRING] [--wrapper COMMAND]\n"
               "                         [--skip-posix-only] [--text-streams] FILE...\n";
}

bool parse_options(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; i++) {
    std::string arg = argv[i];
    bool takes_value = arg == "--kiplo" || arg == "--probe" || arg == "--only" || arg == "--wrapper";
    if (takes_value && i + 1 < argc) {
      std::string value = argv[++i];
      if (arg == "--kiplo") options.kiplo = value;
      else if (arg == "--probe") options.probe = value;
      else if (arg == "--only") options.only = value;
      else options.wrapper = split_words(value);
    } else if (arg == "--skip-posix-only") {
      options.skip_posix_only = true;
    } else if (arg == "--text-streams") {
      options.text_streams = true;
    } else if (!arg.empty() && arg[0] == '-') {
      return false;
    } else {
      options.files.push_back(arg);
    }
  }
  return !options.kiplo.empty() && !options.files.empty();
}

// Cases run in their own directories, so paths are made absolute. Under a
// wrapper the program need not be executable itself, only there to read.
bool resolve(std::string& program, bool wrapped) {
  program = fs::absolute(program).string();
  if (access(program.c_str(), wrapped ? R_OK : X_OK) == 0) return true;
  std::cerr << "transcript_runner: cannot " << (wrapped ? "read " : "execute ") << program << '\n';
  return false;
}

// The command line that starts [program]: the wrapper's words, then the program.
std::vector<std::string> command_for(const std::string& program, const Options& options) {
  if (program.empty()) return {};
  std::vector<std::string> command = options.wrapper;
  command.push_back(program);
  return command;
}

bool make_programs(Options& options, Programs& programs) {
  bool wrapped = !options.wrapper.empty();
  // A wrapper named by a path must still be found from inside a case's directory.
  if (wrapped && options.wrapper[0].find('/') != std::string::npos)
    options.wrapper[0] = fs::absolute(options.wrapper[0]).string();
  if (!resolve(options.kiplo, wrapped)) return false;
  if (!options.probe.empty() && !resolve(options.probe, wrapped)) return false;
  programs.kiplo = command_for(options.kiplo, options);
  programs.probe = command_for(options.probe, options);
  programs.text_streams = options.text_streams;
  programs.wrapped = !options.wrapper.empty();
  return true;
}

struct Counts {
  int passed = 0, failed = 0, skipped = 0;
};

void run_file(const std::string& file, const Options& options, const Programs& programs, Counts& counts) {
  std::string text;
  if (!read_file(file, text)) {
    std::cout << file << ": cannot read the transcript\n";
    counts.failed++;
    return;
  }
  std::vector<Case> cases;
  ParseError error;
  if (!parse_transcript(text, cases, error)) {
    std::cout << file << ':' << error.line << ": transcript error: " << error.message << '\n';
    counts.failed++;
    return;
  }
  for (const Case& c : cases) {
    if (!options.only.empty() && c.name.find(options.only) == std::string::npos) continue;
    if (c.posix_only && options.skip_posix_only) {
      print_skipped(file, c, "posix-only");
      counts.skipped++;
      continue;
    }
    std::vector<Failure> failures = run_case(c, programs);
    if (failures.empty()) {
      counts.passed++;
      continue;
    }
    counts.failed++;
    print_failures(file, c, failures);
  }
}

}  // namespace

int main(int argc, char** argv) {
  // A child that dies early must show up as a failed case, not kill the runner.
  signal(SIGPIPE, SIG_IGN);

  Options options;
  Programs programs;
  if (!parse_options(argc, argv, options)) {
    usage();
    return 2;
  }
  if (!make_programs(options, programs)) return 2;

  Counts counts;
  for (const std::string& file : options.files) run_file(file, options, programs, counts);
  print_summary(counts.passed, counts.failed, counts.skipped);
  // Skipped cases still show that --only matched something.
  return counts.failed == 0 && counts.passed + counts.skipped > 0 ? 0 : 1;
}
