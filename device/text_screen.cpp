// The screen model. There are no control characters: every byte of a text
// becomes a cell; line ends and tab stops come only from new_line and
// next_tab_stop.
#include "device/text_screen.h"

#include <cstring>

#include "device/screen_window.h"
#include "device/shift_jis.h"

TextScreen text_screen;

void put_text(const char* text) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(text);
  if (*p == 0) return;
  TextScreen& s = text_screen;
  // The cursor stays in registers while the text goes in; the cells it
  // passes are always on the grid, so they go to the window unchecked.
  int x = s.cursor_x, y = s.cursor_y;
  do {
    uint16_t code = *p++;
    // A lead byte cut off by the end of the text stands as a cell of its own;
    // the NUL after it is never taken as a trail byte.
    if (is_lead_byte(uint8_t(code)) && *p != 0) code = uint16_t(code << 8 | *p++);
    s.screen_cells[x][y] = code;
    store_window_cell(x, y, code);
    if (++x < SCREEN_COLUMNS) continue;
    // The wrap is eager: the cursor leaves column 27 as soon as it is written.
    x = 0;
    if (++y < SCREEN_ROWS) continue;
    scroll_up();
    y = SCREEN_ROWS - 1;
  } while (*p != 0);
  s.cursor_x = int16_t(x);
  s.cursor_y = int16_t(y);
  window_cells_changed = true;
}

void new_line() {
  TextScreen& s = text_screen;
  s.cursor_x = 0;
  if (++s.cursor_y < SCREEN_ROWS) return;
  scroll_up();
  s.cursor_y = SCREEN_ROWS - 1;
}

void next_tab_stop() {
  TextScreen& s = text_screen;
  if (s.cursor_x + 8 >= SCREEN_COLUMNS) {
    new_line();
    return;
  }
  s.cursor_x = int16_t((s.cursor_x + 8) / 8 * 8);
}

void scroll_up() {
  TextScreen& s = text_screen;
  // The cells are stored column by column: moved back by one cell as one
  // block, each column moves up a row and takes the top cell of the next
  // into its last row, which is then blanked.
  std::memmove(&s.screen_cells[0][0], &s.screen_cells[0][1], sizeof s.screen_cells - sizeof s.screen_cells[0][0]);
  for (auto& column : s.screen_cells) column[SCREEN_ROWS - 1] = BLANK_CELL;
  set_window_cells(s.screen_cells);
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
  TextScreen& s = text_screen;
  s.cursor_x = 0;
  s.cursor_y = 0;
  blank_window_cells();
  for (auto& column : s.screen_cells)
    for (uint16_t& cell : column) cell = BLANK_CELL;
}
