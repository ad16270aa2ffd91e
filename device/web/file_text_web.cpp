// UTF-8 program files in the browser page. Emscripten's iconv knows only
// JIS X 0208 and puts '*' for what it lacks, so the page converts with the
// same Shift_JIS table that encodes typed characters.
#include "device/files.h"

#include <emscripten.h>

// Returns the converted length, -1 when the text is no UTF-8 or a character
// has no code (kiploUtf8LineToCp932 in web/store.js). The page's table lives
// on the page's thread, where the threaded build makes the call.
#ifdef __EMSCRIPTEN_PTHREADS__
extern "C" int web_utf8_line_to_cp932(const char* from, int size, char* to);  // web/thread_calls.js
#else
EM_JS(int, web_utf8_line_to_cp932, (const char* from, int size, char* to), {
  return kiploUtf8LineToCp932(from, size, to);
});
#endif

long utf8_line_to_cp932(const char* from, size_t size, char* to) {
  return web_utf8_line_to_cp932(from, int(size), to);
}
