// The page's program pane asks for the stored program as text: the lines as
// SAVE writes them, handed to the page one by one as each is listed into a
// buffer of one line. The page asks only while the interpreter waits at its
// prompt, when the program stands still.
#include <emscripten.h>

#include <cstdio>

#include "interpreter/interpreter_state.h"
#include "interpreter/line_format.h"
#include "interpreter/lister.h"
#include "interpreter/program_store.h"

// The longest listed line: the number, then each byte of a body of at most
// a line buffer's length written as the longest text a byte can list as, a
// keyword's (a byte that is no keyword's code lists as "[?ff?]"), then CR LF.
static_assert(longest_keyword() >= sizeof "[?ff?]" - 1, "a keyword is the longest text of a byte");
constexpr size_t LISTED_LINE_SIZE = 5 + longest_keyword() * LINE_BUFFER_SIZE + 2;
static char listed_line[LISTED_LINE_SIZE];

// Hands the page [length] bytes of one listed line, CR LF included.
EM_JS(void, web_program_line, (const char* text, int length), {
  Module.kiploProgramLine(HEAPU8.slice(text, text + length));
});

extern "C" {

// Lists the whole program through web_program_line; false when it could not
// be listed (no stream for the buffer).
EMSCRIPTEN_KEEPALIVE int web_list_program() {
  FILE* text = fmemopen(listed_line, sizeof listed_line, "w");
  if (text == nullptr) return 0;
  bool listed = true;
  for (uint8_t* line = find_line_at_or_after(1); listed && read_u16(line) != 0; line = next_line(line)) {
    uint16_t number = read_u16(line);
    std::rewind(text);
    listed = list_lines(text, number, number) && std::fflush(text) == 0;
    long length = std::ftell(text);
    if (listed && length > 0) web_program_line(listed_line, int(length));
  }
  return std::fclose(text) == 0 && listed;
}

}  // extern "C"
