// Helpers shared by the in-process tests: every test starts from power-on
// state, and lines go in the way the console hands them over.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "interpreter/command_loop.h"
#include "interpreter/executor.h"
#include "interpreter/expressions.h"
#include "interpreter/lister.h"
#include "interpreter/line_format.h"
#include "interpreter/program_store.h"
#include "interpreter/tokenizer.h"

class InterpreterTest : public ::testing::Test {
 protected:
  void SetUp() override { reset_interpreter(); }

  // Handles [text] as a line typed at the prompt; returns what the console got.
  std::string type(const std::string& text) {
    std::strncpy(input_buffer, text.c_str(), sizeof input_buffer - 1);
    input_buffer[sizeof input_buffer - 1] = '\0';
    ::testing::internal::CaptureStdout();
    stop_requested = false;
    enter_line(true);
    return ::testing::internal::GetCapturedStdout();
  }

  // Evaluates [expression]; [output] receives any message.
  int16_t evaluate(const std::string& expression, std::string* output = nullptr) {
    std::strncpy(input_buffer, expression.c_str(), sizeof input_buffer - 1);
    stop_requested = false;
    ::testing::internal::CaptureStdout();
    int16_t value = -1;
    if (tokenize_line(line_buffer, input_buffer)) {
      exec_pointer = line_buffer;
      value = eval_expression();
    }
    std::string printed = ::testing::internal::GetCapturedStdout();
    if (output) *output = printed;
    return value;
  }
};

// The same with a directory of its own for program files, removed after
// the test.
class InterpreterFileTest : public InterpreterTest {
 protected:
  std::filesystem::path directory;

  void SetUp() override {
    InterpreterTest::SetUp();
    std::string pattern = (std::filesystem::temp_directory_path() / "kiplo-unit-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    directory = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(directory); }

  // The one program file of the test.
  std::string path() { return (directory / "p.bas").string(); }
  void write(const std::string& content) { std::ofstream(path(), std::ios::binary) << content; }

  // Reads the file in the way the command loop carries out LOAD ([merge]
  // false) or MERGE; returns what the console got, the listing of the
  // program afterwards included.
  std::string read_in(bool merge) {
    ::testing::internal::CaptureStdout();
    stop_requested = false;
    direct_mode = true;
    load_program_file(path().c_str(), !merge);
    stop_requested = false;
    list_lines(CONSOLE, 1, 32767);
    return ::testing::internal::GetCapturedStdout();
  }
};

// The tokenized body of [text], END_OF_LINE included; empty on failure.
inline std::vector<uint8_t> tokenized(const std::string& text) {
  std::vector<uint8_t> out(LINE_BUFFER_SIZE);
  ::testing::internal::CaptureStdout();
  bool ok = tokenize_line(out.data(), text.c_str());
  ::testing::internal::GetCapturedStdout();
  stop_requested = false;
  if (!ok) return {};
  out.resize(size_t(skip_to_line_end(out.data()) - out.data()) + 1);
  return out;
}

inline std::vector<uint8_t> bytes(std::initializer_list<int> values) {
  std::vector<uint8_t> out;
  for (int v : values) out.push_back(uint8_t(v));
  return out;
}
