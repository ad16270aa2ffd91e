// Drives the screen window and the key pad without the interpreter: reads one
// command a line on standard input and answers on standard output, so that
// the window tests can put cells on screen and read the buttons directly.
//
//   cell C R CODE   set_window_cell(C, R, CODE); CODE may be 0x-prefixed
//   text C R BYTES  the bytes from C, R on, a lead byte and its trail in one cell
//   blank           blank_window_cells()
//   burst N         N cell changes, leaving every cell as before; prints the ms taken
// Each command that changes cells ends with flush_window_cells(), as a
// statement does; a burst asks for a repaint after every change, as the
// changes of many statements would.
//   paints          the number of paints so far
//   exists          1 while the window exists, else 0
//   scan            scan_keys()
//   wait            wait_key()
//   sleep MS        sleeps, to let the window thread catch up
//   exit            destroy_screen_window() and exit 0
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "device/console.h"
#include "device/keypad.h"
#include "device/screen_window.h"
#include "device/shift_jis.h"
#include "device/x11/x11_window.h"

static void put_bytes(int column, int row, const char* text) {
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text);
  while (*bytes) {
    uint16_t code = *bytes++;
    if (is_lead_byte(uint8_t(code)) && *bytes) code = uint16_t(code << 8 | *bytes++);
    set_window_cell(column, row, code);
    if (++column == SCREEN_COLUMNS) column = 0, row++;
  }
}

// Changes every cell [count] times over in all, ending on the codes they had.
static void burst(long count) {
  uint16_t before[SCREEN_COLUMNS][SCREEN_ROWS];
  for (int c = 0; c < SCREEN_COLUMNS; c++)
    for (int r = 0; r < SCREEN_ROWS; r++) before[c][r] = window_cells[c][r].load();
  for (long i = 0; i < count; i++) {
    int cell = int(i % (SCREEN_COLUMNS * SCREEN_ROWS));
    int column = cell % SCREEN_COLUMNS, row = cell / SCREEN_COLUMNS;
    bool last_round = i >= count - SCREEN_COLUMNS * SCREEN_ROWS;
    set_window_cell(column, row, last_round ? before[column][row] : uint16_t('0' + i % 10));
    flush_window_cells();
  }
}

int main() {
  install_console_break();
  start_screen_window();
  char line[512];
  setvbuf(stdout, nullptr, _IOLBF, 0);
  while (fgets(line, sizeof line, stdin)) {
    line[strcspn(line, "\n")] = '\0';
    char command[16] = "";
    int column = 0, row = 0, offset = 0;
    sscanf(line, "%15s %n", command, &offset);
    const char* rest = line + offset;
    if (!strcmp(command, "cell")) {
      char code[16];
      if (sscanf(rest, "%d %d %15s", &column, &row, code) == 3)
        set_window_cell(column, row, uint16_t(strtol(code, nullptr, 0)));
    } else if (!strcmp(command, "text")) {
      int skip = 0;
      if (sscanf(rest, "%d %d %n", &column, &row, &skip) >= 2) put_bytes(column, row, rest + skip);
    } else if (!strcmp(command, "blank")) {
      blank_window_cells();
    } else if (!strcmp(command, "burst")) {
      timespec start, end;
      clock_gettime(CLOCK_MONOTONIC, &start);
      burst(atol(rest));
      clock_gettime(CLOCK_MONOTONIC, &end);
      printf("%ld\n", (end.tv_sec - start.tv_sec) * 1000 + (end.tv_nsec - start.tv_nsec) / 1000000);
    } else if (!strcmp(command, "paints")) {
      printf("%u\n", window_paint_count.load());
    } else if (!strcmp(command, "exists")) {
      printf("%d\n", screen_window_exists() ? 1 : 0);
    } else if (!strcmp(command, "scan")) {
      printf("%u\n", unsigned(scan_keys()));
    } else if (!strcmp(command, "wait")) {
      printf("%u\n", unsigned(wait_key()));
    } else if (!strcmp(command, "sleep")) {
      long ms = atol(rest);
      timespec pause{ms / 1000, (ms % 1000) * 1000000L};
      nanosleep(&pause, nullptr);
    } else if (!strcmp(command, "exit")) {
      break;
    }
    flush_window_cells();
    printf("done %s\n", command);
  }
  destroy_screen_window();
  return 0;
}
