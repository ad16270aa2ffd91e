// The console's output buffer in front of a recording writer: what goes out
// in how many sends, and that nothing is lost, doubled or reordered.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "device/console.h"

// Every send the buffer made, in order.
static std::vector<std::string> sends;

void send_console_text(const char* text, size_t length) { sends.emplace_back(text, length); }

namespace {

class ConsoleOutputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    flush_console();
    sends.clear();
  }
  static void write(const std::string& text) { write_console(text.data(), text.size()); }
  static std::string all_sent() {
    std::string joined;
    for (const std::string& send : sends) joined += send;
    return joined;
  }
};

TEST_F(ConsoleOutputTest, ListedLineGoesOutInOneSend) {
  // A listed line arrives an item at a time.
  for (const char* item : {"10", " ", "print", " ", "\"a\"", ";", "x", "\n"}) write(item);
  for (const char* item : {"20", " ", "end", "\n"}) write(item);
  EXPECT_EQ(sends, (std::vector<std::string>{"10 print \"a\";x\n", "20 end\n"}));
}

TEST_F(ConsoleOutputTest, TextWithoutLineEndWaitsForFlush) {
  write("OK\nDEB");
  write("UG");
  EXPECT_EQ(sends, std::vector<std::string>{"OK\nDEB"});  // a line end sends all it holds
  flush_console();
  flush_console();  // nothing is left to send twice
  EXPECT_EQ(sends, (std::vector<std::string>{"OK\nDEB", "UG"}));
}

TEST_F(ConsoleOutputTest, TextLongerThanTheBufferGoesOutWholeAndInOrder) {
  std::string text;
  for (int i = 0; text.size() < 5000; i++) text += std::to_string(i) + ",";
  write("<");
  write(text);
  write(">\n");
  EXPECT_EQ(all_sent(), "<" + text + ">\n");
  EXPECT_GE(sends.size(), 5u);  // in pieces no bigger than the buffer
  for (const std::string& send : sends) EXPECT_LE(send.size(), 1024u);
}

}  // namespace
