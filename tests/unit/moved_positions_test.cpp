// Program files whose direct lines run while their later lines are stored:
// no position saved before a line was stored may be used after it, and no
// file, however made, may leave the program area malformed.
#include "interpreter/control_flow.h"
#include "test_support.h"

namespace {

class MovedPositions : public InterpreterFileTest {
 protected:
  std::string read_in(const std::string& content, bool merge) {
    write(content);
    return InterpreterFileTest::read_in(merge);
  }
};

// The files that once wrote into program text or read past the program area.
TEST_F(MovedPositions, FilesThatMovePositionsLeaveTheAreaWellFormed) {
  constexpr char nul_lines[] = "10 debug 1\r\n10 \0rem\r\n20 \0\r\n";
  struct Case {
    const char* what;
    bool merge;
    std::string content;
    const char* printed;
  } cases[] = {
      {"a FOR on @(0), then a stored line, then NEXT", false,
       "for @(0)=1 to 9\r\n10 x=1\r\nnext\r\n", "Next without For in 0\a\n10 x=1\n"},
      {"the same FOR on a filled array, a line after", false,
       "for i=0 to 24570: @(i)=16705: next\r\nfor @(0)=1 to 9\r\n10 x=1\r\nnext\r\n20 y\r\n",
       "Next without For in 0\a\n10 x=1\n"},
      {"a FOR on the element the end marker moves onto", false,
       "for i=0 to 24570: @(i)=16705: next\r\nfor @(3)=1 to 9\r\n10 x=1\r\nnext\r\n20 y\r\n",
       "Next without For in 0\a\n10 x=1\n"},
      {"CONT after the line it would resume in was deleted", true,
       "10      return\r\ngosub 10\r\n10\r\n5 a:\r\n@(0)=16705: @(1)=139\r\ncont\r\n",
       "Can't Continue in 0\a\n5 a:\n"},
      {"lines with a NUL, which are refused", true,
       std::string(nul_lines, sizeof nul_lines - 1),
       "Syntax Error in 0\a\nSyntax Error in 0\a\n10 debug 1\n"},
  };
  for (const Case& c : cases) {
    reset_interpreter();
    EXPECT_EQ(read_in(c.content, c.merge), c.printed) << c.what;
    EXPECT_TRUE(program_area_well_formed()) << c.what;
  }
}

// A stored line from a file forgets the positions but not the variables,
// which the file's later direct lines may still use.
TEST_F(MovedPositions, AStoredLineForgetsPositionsAndKeepsVariables) {
  type("10 rem");
  type("A=5: a=6: for i=1 to 3");
  type("gosub 10");
  ASSERT_EQ(control_depth, 2);
  ASSERT_NE(continue_pointer, nullptr);
  ASSERT_NE(locals, top_level_locals);
  std::strcpy(input_buffer, "20 rem");
  enter_line(false);
  EXPECT_EQ(control_depth, 0);
  EXPECT_EQ(continue_pointer, nullptr);
  EXPECT_EQ(locals, top_level_locals);
  EXPECT_EQ(globals[0], 5);
  EXPECT_EQ(top_level_locals[0], 6);
}

}  // namespace
