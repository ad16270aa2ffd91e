// The page's program pane asks the interpreter for the stored program as
// text: the lines as SAVE writes them, listed into memory on request. The
// page asks only while the interpreter waits at its prompt, when the program
// stands still. The listing is the page's, not the interpreter's, and lives
// on the heap until the next one.
#include <emscripten.h>

#include <cstdio>
#include <cstdlib>

#include "interpreter/lister.h"
#include "interpreter/line_format.h"

static char* program_text = nullptr;
static size_t program_text_size = 0;

extern "C" {

// Lists the whole program; returns the text's address, or 0 when there was
// no memory for it. web_program_text_size tells its length.
EMSCRIPTEN_KEEPALIVE const char* web_list_program() {
  std::free(program_text);
  program_text = nullptr;
  program_text_size = 0;
  FILE* text = open_memstream(&program_text, &program_text_size);
  if (!text) return nullptr;
  bool listed = list_lines(text, 1, LAST_LINE_NUMBER);
  if (std::fclose(text) != 0 || !listed) return nullptr;
  return program_text;
}

EMSCRIPTEN_KEEPALIVE int web_program_text_size() { return int(program_text_size); }

}  // extern "C"
