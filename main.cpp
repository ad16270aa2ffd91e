// Start-up and shut-down: the window thread first, so the screen can come up
// while the banner is printed, then the command loop until EXIT.
#include "device/console.h"
#include "device/screen_window.h"
#include "interpreter/command_loop.h"

int main() {
  install_console_break();
  start_screen_window();
  start_interpreter();
  command_loop();
  flush_console();
  flush_window_cells();
  destroy_screen_window();
  return 0;
}
