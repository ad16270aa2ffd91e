// What the page's tests read of the screen model beyond the cells the canvas
// shows: where the text cursor stands, as the native screen probe reports it.
#include <emscripten.h>

#include "device/text_screen.h"

// The cursor as column + 256 * row.
extern "C" EMSCRIPTEN_KEEPALIVE int web_screen_cursor() {
  return text_screen.cursor_x + 256 * text_screen.cursor_y;
}
