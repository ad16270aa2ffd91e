// UTF-8 program files in the browser page. Emscripten's iconv knows only
// JIS X 0208 and puts '*' for what it lacks, so the page converts with the
// same Shift_JIS table that encodes typed characters.
#include "device/files.h"

#include <emscripten.h>

// Returns the converted length, -1 when the text is no UTF-8 or a character
// has no code. The whole line is decoded before any byte is written.
EM_JS(int, web_utf8_line_to_cp932, (const char* from, int size, char* to), {
  let text;
  try {
    text = new TextDecoder('utf-8', { fatal: true, ignoreBOM: true }).decode(HEAPU8.subarray(from, from + size));
  } catch (error) {
    return -1;
  }
  const bytes = [];
  for (const char of text) {
    const unit = char.codePointAt(0);
    const code = unit < 0x80 ? unit : Module.kiploShiftJisCode(char);
    if (code < 0) return -1;
    if (code >= 256) bytes.push(code >> 8);
    bytes.push(code & 0xff);
  }
  HEAPU8.set(bytes, to);
  return bytes.length;
});

long utf8_line_to_cp932(const char* from, size_t size, char* to) {
  return web_utf8_line_to_cp932(from, int(size), to);
}
