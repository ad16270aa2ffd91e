// Helpers shared by the in-process tests: every test starts from power-on
// state, and lines go in the way the console hands them over.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "interpreter/command_loop.h"
#include "interpreter/executor.h"
#include "interpreter/expressions.h"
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
