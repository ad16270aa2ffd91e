// SAVE acts at once; LOAD and MERGE only record their request with the file
// name, and the command loop carries it out (load_program_file).
#include "interpreter/program_files.h"

#include <cstdio>

#include "device/console.h"
#include "device/platform.h"
#include "interpreter/breaks.h"
#include "interpreter/interpreter_state.h"
#include "interpreter/line_format.h"
#include "interpreter/lister.h"

void save_statement() {
  if (!expect(TOKEN_STR)) return;
  char path[CONSOLE_FILE_NAME_SIZE];
  const char* name = console_file_name(reinterpret_cast<const char*>(exec_pointer), path, sizeof path);
  FILE* file = begin_saved_file(name);
  if (file == nullptr) {
    report_error(ERROR_SAVE);
    return;
  }
  bool written = list_lines(file, 1, LAST_LINE_NUMBER);
  if (!finish_saved_file(file, written)) {
    // A Ctrl-C ends a write that waits for a slow reader: the SAVE ends as
    // a break, which takes the Ctrl-C, so that it cannot stop the next line.
    if (break_if_button_down()) return;
    report_error(ERROR_SAVE);
    return;
  }
  while (*exec_pointer++ != 0) {
  }
}

static void file_request(PendingAction action) {
  if (!expect(TOKEN_STR)) return;
  request_file_action(action);
}

void load_statement() { file_request(ACTION_LOAD); }

void merge_statement() { file_request(ACTION_MERGE); }

void files_statement() { write_text(CONSOLE, "files statement not implemented in Win32\a\n"); }
