// The screen model: eager wrap, scrolling, tab stops, clamping, double-byte
// cells, and the window's copy kept in step.
#include <gtest/gtest.h>

#include <string>

#include "device/platform_support.h"
#include "device/screen_window.h"
#include "device/text_screen.h"
#include "device/timing.h"
#include "interpreter/command_loop.h"
#include "test_support.h"

namespace {

class TextScreenTest : public ::testing::Test {
 protected:
  void SetUp() override { reset_interpreter(); }

  // Row [row] as text, one character per cell (codes above 0x7E as '?').
  std::string row_text(int row) {
    std::string text;
    for (int column = 0; column < SCREEN_COLUMNS; column++) {
      uint16_t code = text_screen.screen_cells[column][row];
      text += code >= 0x20 && code < 0x7F ? char(code) : '?';
    }
    return text.substr(0, text.find_last_not_of(' ') + 1);
  }
  void expect_cursor(int column, int row) {
    EXPECT_EQ(text_screen.cursor_x, column);
    EXPECT_EQ(text_screen.cursor_y, row);
  }
};

TEST_F(TextScreenTest, WrapsEagerlyAfterColumn27) {
  set_cursor(0, 5);
  put_text(std::string(28, 'a').c_str());
  expect_cursor(0, 6);
  new_line();
  expect_cursor(0, 7);
  EXPECT_EQ(row_text(6), "");
}

TEST_F(TextScreenTest, ScrollsAtOnceAfterTheLastCell) {
  put_text("top");
  set_cursor(0, 17);
  put_text(std::string(28, 'z').c_str());
  expect_cursor(0, 17);
  EXPECT_EQ(row_text(0), "");
  EXPECT_EQ(row_text(16), std::string(28, 'z'));
  EXPECT_EQ(row_text(17), "");
  new_line();  // on row 17 it scrolls again and stays
  expect_cursor(0, 17);
  EXPECT_EQ(row_text(15), std::string(28, 'z'));
}

TEST_F(TextScreenTest, TabStopsByColumnBand) {
  const int cases[][3] = {{0, 8, 0}, {3, 8, 0}, {8, 16, 0}, {15, 16, 0}, {19, 24, 0}, {20, 0, 1}, {24, 0, 1}, {27, 0, 1}};
  for (const auto& c : cases) {
    set_cursor(c[0], 0);
    next_tab_stop();
    EXPECT_EQ(text_screen.cursor_x, c[1]) << "from " << c[0];
    EXPECT_EQ(text_screen.cursor_y, c[2]) << "from " << c[0];
  }
  set_cursor(20, 17);
  put_text("x");
  next_tab_stop();  // scrolls on the last row
  expect_cursor(0, 17);
  EXPECT_EQ(row_text(16), std::string(20, ' ') + "x");
}

TEST_F(TextScreenTest, ClampsTheCursor) {
  set_cursor(-5, 100);
  expect_cursor(0, 17);
  set_cursor(30, -1);
  expect_cursor(27, 0);
}

TEST_F(TextScreenTest, OneCellPerCharacter) {
  put_text("\x82\xA0" "AB" "\xB1" "A" "\t");
  EXPECT_EQ(text_screen.screen_cells[0][0], 0x82A0);
  EXPECT_EQ(text_screen.screen_cells[1][0], 'A');
  EXPECT_EQ(text_screen.screen_cells[2][0], 'B');
  EXPECT_EQ(text_screen.screen_cells[3][0], 0xB1);  // half-width, not a lead byte
  EXPECT_EQ(text_screen.screen_cells[4][0], 'A');
  EXPECT_EQ(text_screen.screen_cells[5][0], 0x09);  // a tab byte is a cell
  expect_cursor(6, 0);
  // A lead byte at the end of a text stands alone; the NUL is not read as its trail.
  put_text("\x82");
  EXPECT_EQ(text_screen.screen_cells[6][0], 0x82);
  expect_cursor(7, 0);
  // A double-byte character at column 27 fills that one cell, then wraps.
  set_cursor(27, 3);
  put_text("\x88\x9F");
  EXPECT_EQ(text_screen.screen_cells[27][3], 0x889F);
  expect_cursor(0, 4);
}

TEST_F(TextScreenTest, TheWindowCopyFollowsEveryChange) {
  put_text("hi");
  set_cursor(0, 17);
  put_text(std::string(28, 'q').c_str());  // scrolls: every cell is copied again
  for (int row = 0; row < SCREEN_ROWS; row++)
    for (int column = 0; column < SCREEN_COLUMNS; column++)
      EXPECT_EQ(window_cells[column][row].load(), text_screen.screen_cells[column][row]);
  // Off the grid: ignored, and no neighbouring cell is touched either.
  uint16_t before[SCREEN_COLUMNS][SCREEN_ROWS];
  for (int column = 0; column < SCREEN_COLUMNS; column++)
    for (int row = 0; row < SCREEN_ROWS; row++) before[column][row] = window_cells[column][row].load();
  set_window_cell(28, 0, 'x');
  set_window_cell(0, -1, 'x');
  set_window_cell(-1, 17, 'x');
  set_window_cell(27, 18, 'x');
  for (int column = 0; column < SCREEN_COLUMNS; column++)
    for (int row = 0; row < SCREEN_ROWS; row++)
      EXPECT_EQ(window_cells[column][row].load(), before[column][row]) << column << "," << row;
}

TEST_F(TextScreenTest, ClearBlanksAndHomes) {
  put_text("text");
  clear_screen();
  expect_cursor(0, 0);
  for (int row = 0; row < SCREEN_ROWS; row++) EXPECT_EQ(row_text(row), "");
}

// A repaint request costs a locked instruction, so the cells a statement
// writes share one, asked for after the last of them, even when the
// statement fails after writing some; a statement that writes none asks
// for none. A sleep asks for what is left before it waits.
class ScreenRepaints : public InterpreterTest {};

TEST_F(ScreenRepaints, OneRequestAfterEachStatementThatWrites) {
  struct Case {
    const char* line;
    bool asks;
  };
  const Case cases[] = {
      {"print \"hello\"", true},        {"locate 3,4", false},
      {"print \"a\";1/0", true},        {"print 1/0", false},
      {"cls", true},                    {"debug 5", false},
      {"print \"line\"", true},         {"a=1: locate a,a", false},
      {"locate 0,17: print", true},  // the line end on the last row scrolls
  };
  for (const Case& c : cases) {
    repaint_requested.store(false);
    type(c.line);
    EXPECT_EQ(repaint_requested.load(), c.asks) << c.line;
    EXPECT_FALSE(window_cells_changed) << c.line;
  }
  set_window_cell(1, 1, 'x');
  repaint_requested.store(false);
  sleep_ticks(0);
  EXPECT_TRUE(repaint_requested.load());
}

}  // namespace
