// The screen model. There are no control characters: every byte of a text
// becomes a cell; line ends and tab stops come only from new_line and
// next_tab_stop.
#include "device/text_screen.h"

#include <cstring>

#include "device/screen_window.h"
#include "device/shift_jis.h"

TextScreen text_screen;

// The row a line end or a wrap leads to from [row]: the next one, or the last
// again once the screen has scrolled up under it.
static inline int row_after(int row) {
  if (++row < SCREEN_ROWS) return row;
  scroll_up();
  return SCREEN_ROWS - 1;
}

void put_text(const char* text) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(text);
  if (*p == 0) return;
  TextScreen& screen = text_screen;
  // The cursor stays in registers while the text goes in; the cells it
  // passes are always on the grid, so they go to the window unchecked.
  int column = screen.cursor_x, row = screen.cursor_y;
  do {
    uint16_t code = *p++;
    // A lead byte cut off by the end of the text stands as a cell of its own;
    // the NUL after it is never taken as a trail byte.
    if (is_lead_byte(uint8_t(code)) && *p != 0) code = uint16_t(code << 8 | *p++);
    screen.screen_cells[column][row] = code;
    store_window_cell(column, row, code);
    if (++column < SCREEN_COLUMNS) continue;
    // The wrap is eager: the cursor leaves column 27 as soon as it is written.
    column = 0;
    row = row_after(row);
  } while (*p != 0);
  screen.cursor_x = int16_t(column);
  screen.cursor_y = int16_t(row);
  window_cells_changed = true;
}

void new_line() {
  text_screen.cursor_x = 0;
  text_screen.cursor_y = int16_t(row_after(text_screen.cursor_y));
}

void next_tab_stop() {
  TextScreen& screen = text_screen;
  if (screen.cursor_x + 8 >= SCREEN_COLUMNS) {
    new_line();
    return;
  }
  screen.cursor_x = int16_t((screen.cursor_x + 8) / 8 * 8);
}

void scroll_up() {
  // The cells are stored column by column: moved back by one cell as one
  // block, each column moves up a row and takes the top cell of the next
  // into its last row, which is then blanked.
  uint16_t(&cells)[SCREEN_COLUMNS][SCREEN_ROWS] = text_screen.screen_cells;
  std::memmove(&cells[0][0], &cells[0][1], sizeof cells - sizeof cells[0][0]);
  for (auto& column : cells) column[SCREEN_ROWS - 1] = BLANK_CELL;
  set_window_cells(cells);
}

static int16_t clamp(int value, int highest) {
  return int16_t(value < 0 ? 0 : value > highest ? highest : value);
}

void set_cursor(int column, int row) {
  text_screen.cursor_x = clamp(column, SCREEN_COLUMNS - 1);
  text_screen.cursor_y = clamp(row, SCREEN_ROWS - 1);
}

void flush_screen() { flush_window_cells(); }

void clear_screen() {
  TextScreen& screen = text_screen;
  screen.cursor_x = 0;
  screen.cursor_y = 0;
  blank_window_cells();
  for (auto& column : screen.screen_cells)
    for (uint16_t& cell : column) cell = BLANK_CELL;
}
