// SAVE acts at once; LOAD and MERGE only record their request with the file
// name, and the command loop calls load_program_file.
#include "interpreter/program_files.h"

#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

#ifdef _WIN32
#define lstat stat  // no symbolic links to tell apart
#endif

#include "device/console.h"
#include "interpreter/command_loop.h"
#include "interpreter/control_flow.h"
#include "interpreter/executor.h"
#include "interpreter/expressions.h"
#include "interpreter/line_format.h"
#include "interpreter/lister.h"
#include "interpreter/run_control.h"

// Removes the file a failed SAVE left, but only if [name] still names the
// regular file that SAVE itself wrote: a device, a directory, or whatever a
// symbolic link points at is left alone.
static void remove_partial_file(const char* name, const struct stat& written) {
  struct stat now;
  if (!S_ISREG(written.st_mode)) return;
  if (lstat(name, &now) != 0 || !S_ISREG(now.st_mode)) return;
  if (now.st_dev != written.st_dev || now.st_ino != written.st_ino) return;
  unlink(name);
}

void save_statement() {
  if (!expect(TOKEN_STR)) return;
  char path[CONSOLE_FILE_NAME_SIZE];
  const char* name = console_file_name(reinterpret_cast<const char*>(exec_pointer), path, sizeof path);
  // Binary mode: the lister writes the CR LF line ends itself.
  FILE* file = std::fopen(name, "wb");
  if (file == nullptr) {
    report_error(ERROR_SAVE);
    return;
  }
  struct stat written;
  bool known = fstat(fileno(file), &written) == 0;
  bool ok = list_lines(file, 1, LAST_LINE_NUMBER);
  // Buffered data may only fail to reach the file when it is flushed or closed.
  ok = std::fflush(file) == 0 && ok;
  ok = std::fclose(file) == 0 && ok;
  if (!ok) {
    report_error(ERROR_SAVE);
    if (known) remove_partial_file(name, written);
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

static FILE* open_program_file(const char* name) {
  char path[CONSOLE_FILE_NAME_SIZE];
  FILE* file = std::fopen(console_file_name(name, path, sizeof path), "rb");
  if (file == nullptr) return nullptr;
  struct stat status;
  if (fstat(fileno(file), &status) != 0 || S_ISDIR(status.st_mode)) {
    std::fclose(file);
    return nullptr;
  }
  return file;
}

bool load_program_file(const char* name) {
  FILE* file = open_program_file(name);
  if (file == nullptr) {
    report_error(ERROR_LOAD);
    return false;
  }
  // The file's lines may move every position taken before it was read, so
  // nothing may resume at one: CONT, RETURN and NEXT in the file fail cleanly.
  control_depth = 0;
  locals = top_level_locals;
  continue_pointer = nullptr;
  read_eval_loop(file);
  if (!stop_requested && std::ferror(file)) report_error(ERROR_LOAD);
  std::fclose(file);
  reset_runtime();
  return !stop_requested;
}
