// SAVE acts at once; LOAD and MERGE only record their request with the file
// name, and the command loop calls load_program_file.
#include "interpreter/program_files.h"

#include <cstdio>

#include "device/console.h"
#include "device/files.h"
#include "interpreter/command_loop.h"
#include "interpreter/control_flow.h"
#include "interpreter/executor.h"
#include "interpreter/expressions.h"
#include "interpreter/line_format.h"
#include "interpreter/lister.h"
#include "interpreter/program_store.h"
#include "interpreter/run_control.h"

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

bool load_program_file(const char* name, bool replace) {
  char path[CONSOLE_FILE_NAME_SIZE];
  FILE* file = open_file_for_reading(console_file_name(name, path, sizeof path));
  if (file == nullptr) {
    report_error(ERROR_LOAD);  // the program and the runtime stay as they were
    return false;
  }
  // Nothing in the file may resume the program that ran before it: CONT,
  // RETURN and NEXT in the file fail cleanly. Every line the file stores
  // forgets the positions again, those its own direct lines took included.
  if (replace)
    new_program();
  else
    forget_saved_positions();
  read_eval_loop(file);
  if (!stop_requested && std::ferror(file)) report_error(ERROR_LOAD);
  std::fclose(file);
  reset_runtime();
  return !stop_requested;
}
