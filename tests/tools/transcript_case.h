// Running and checking one transcript case: a fresh interpreter in an empty
// temporary directory gets the case's fixtures and input, and its output,
// exit status, files and screen are compared with what the case expects.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "transcript_format.h"
#include "transcript_report.h"

// The command lines that start the interpreter and the probe: a wrapper's
// words, if any, then the program. An empty probe means none was given.
struct Programs {
  std::vector<std::string> kiplo, probe;
  bool text_streams = false;  // they write stdout and stderr as text streams (see Child)
  bool wrapped = false;       // they run under a wrapper, such as an emulator
};

// Runs [c] and returns what failed; empty when the case passed.
std::vector<Failure> run_case(const Case& c, const Programs& programs);

bool read_file(const std::filesystem::path& path, std::string& bytes);
