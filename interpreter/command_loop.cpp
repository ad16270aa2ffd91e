// The command loop, the read-eval loop, loading files and the resets.
// Statements never act on the interpreter's course themselves: they record a
// request and stop, and the loop here carries the request out.
#include "interpreter/command_loop.h"

#include <cstring>

#include "device/console.h"
#include "device/platform.h"
#include "device/shift_jis.h"
#include "device/text_screen.h"
#include "interpreter/breaks.h"
#include "interpreter/control_flow.h"
#include "interpreter/executor.h"
#include "interpreter/expressions.h"
#include "interpreter/line_format.h"
#include "interpreter/program_store.h"
#include "interpreter/tokenizer.h"

#ifndef KIPLO_VERSION
#define KIPLO_VERSION "0"
#endif

void reset_runtime() {
  reset_variables();
  reset_control_stack();
  forget_saved_positions();
  reset_execution_position();
}

void forget_saved_positions() {
  forget_control_frames();
  continue_pointer = nullptr;
}

// Empties the program and returns the runtime to a clean start in direct mode.
static void start_new_program() {
  new_program();
  reset_runtime();
  direct_mode = true;
}

void start_run(uint16_t line) {
  uint8_t* start = program_area;
  if (line != 0) {
    start = find_line(line);
    if (start == nullptr) {
      report_error(ERROR_LINE_NOT_FOUND, line);
      return;
    }
  }
  reset_runtime();
  exec_pointer = start;
  direct_mode = false;
}

void enter_line(bool from_console) {
  line_buffer_serial++;
  if (!tokenize_line(line_buffer, input_buffer)) {
    stop_requested = false;  // the message is out; the next line runs in full
    return;
  }
  if (line_buffer[0] == TOKEN_DEC) {
    uint32_t generation = program_generation;
    store_line();
    if (program_generation != generation) forget_saved_positions();
    if (from_console) reset_runtime();
  } else {
    exec_pointer = line_buffer;
    exec_statements();
  }
}

// Refuses a line read, as a line the tokenizer rejects is refused: its
// message is out and the next line runs in full.
static void refuse_line() {
  report_error(ERROR_SYNTAX);
  stop_requested = false;
}

// Cuts the [length] bytes read at the first CR or LF. Returns false when a
// NUL comes before that: the text would end there and lose the rest of the
// line, and what was left might delete or replace a stored line.
static bool cut_line_end(size_t length) {
  for (size_t i = 0; i < length; i++) {
    char c = input_buffer[i];
    if (c == '\0') return false;
    if (c == '\r' || c == '\n') {
      input_buffer[i] = '\0';
      return true;
    }
  }
  return true;
}

void read_eval_loop() {
  write_text(CONSOLE, "OK\n");
  for (;;) {
    flush_console();  // all of the output before the user types
    flush_screen();
    ConsoleRead got = read_console_line(input_buffer, sizeof input_buffer);
    if (got == CONSOLE_END_OF_INPUT) {
      // Nobody can type any more: leave as EXIT does.
      request_stop(ACTION_EXIT);
      return;
    }
    // Refused whole: a line too long for the buffer or that does not
    // convert, and a line with a NUL or a CR, since a program file cannot
    // carry either and such a line would not come back from SAVE and LOAD
    // as it was stored.
    if (got != CONSOLE_LINE || std::strchr(input_buffer, '\r') != nullptr) {
      refuse_line();
      continue;
    }
    enter_line(true);
    if (stop_requested) return;
  }
}

// ---------------------------------------------------------------------------
// Program files

// A program file is read whole before any of it is entered, so that a read
// that fails part way leaves the program as it was. SAVE writes at most
// about 410 KB (each stored line lists as up to 257 bytes); 1 MiB holds that
// with room to spare, and a file past it is no program of ours, or no file
// at all, such as one that never ends.
constexpr size_t PROGRAM_FILE_LIMIT = size_t(1) << 20;

// The file being loaded, one byte more than the limit to see one past it.
struct FileText {
  char bytes[PROGRAM_FILE_LIMIT + 1];
  size_t length;  // bytes read
  size_t next;    // the first byte not yet entered
};
static FileText file_text;

// Reads [file] whole into file_text. false on a read error or a file past
// the limit.
static bool read_whole_file(FILE* file) {
  file_text.length = std::fread(file_text.bytes, 1, sizeof file_text.bytes, file);
  file_text.next = 0;
  return !std::ferror(file) && file_text.length <= PROGRAM_FILE_LIMIT;
}

constexpr char UTF8_MARK[] = "\xEF\xBB\xBF";
constexpr size_t UTF8_MARK_SIZE = sizeof UTF8_MARK - 1;

// A program file that begins with the UTF-8 byte-order mark holds UTF-8
// text, from an editor or a system that writes nothing else. This converts
// file_text, which begins with the mark, to code page 932 in place, one line
// (up to a line feed) at a time, as a line typed at a UTF-8 terminal is
// converted. A line that does not convert becomes a NUL, so that it is
// refused as a line holding one is.
static void convert_utf8_file() {
  char* text = file_text.bytes;
  size_t read = UTF8_MARK_SIZE;
  size_t written = 0;
  while (read < file_text.length) {
    const char* line = text + read;
    const void* end = std::memchr(line, '\n', file_text.length - read);
    size_t size = end ? size_t(static_cast<const char*>(end) - line) : file_text.length - read;
    long converted = utf8_to_shift_jis(line, size, text + written, size);
    if (converted < 0) {
      text[written] = '\0';
      converted = 1;
    }
    written += size_t(converted);
    read += size;
    if (read < file_text.length) {
      text[written++] = '\n';
      read++;
    }
  }
  file_text.length = written;
}

// Copies the next piece of a file line into input_buffer: at most 255
// bytes, ending after a line feed. Returns the number of bytes copied, 0 at
// the end of the file. The bytes are counted, so a NUL among them is seen.
static size_t next_file_piece() {
  size_t length = 0;
  while (length < sizeof input_buffer - 1 && file_text.next < file_text.length) {
    char c = file_text.bytes[file_text.next++];
    input_buffer[length++] = c;
    if (c == '\n') break;
  }
  input_buffer[length] = '\0';
  return length;
}

// Enters the lines of file_text. A file line longer than 255 bytes is
// entered in pieces, each a line of its own. The break button is tested
// before each line, as before each statement, so that a long file can be
// stopped wherever it stands.
static void enter_file_lines() {
  for (size_t length; (length = next_file_piece()) != 0;) {
    if (break_if_button_down()) return;
    if (!cut_line_end(length)) {
      refuse_line();
      continue;
    }
    enter_line(false);
    if (stop_requested) return;
  }
}

bool load_program_file(const char* name, bool replace) {
  char path[CONSOLE_FILE_NAME_SIZE];
  FILE* file = open_file_for_reading(console_file_name(name, path, sizeof path));
  if (file == nullptr) {
    report_error(ERROR_LOAD);  // the program and the runtime stay as they were
    return false;
  }
  bool read = read_whole_file(file);
  std::fclose(file);
  if (!read) {
    report_error(ERROR_LOAD);
    return false;
  }
  if (file_text.length >= UTF8_MARK_SIZE && std::memcmp(file_text.bytes, UTF8_MARK, UTF8_MARK_SIZE) == 0)
    convert_utf8_file();
  // Nothing in the file may resume the program that ran before it: CONT,
  // RETURN and NEXT in the file fail cleanly. Every line the file stores
  // forgets the positions again, those its own direct lines took included.
  if (replace)
    start_new_program();
  else
    forget_saved_positions();
  enter_file_lines();
  reset_runtime();
  return !stop_requested;
}

void command_loop() {
  for (;;) {
    PendingAction action = pending_action;
    stop_requested = false;
    switch (action) {
      case ACTION_STOP: direct_mode = true; break;
      case ACTION_RUN: start_run(run_start_line); break;
      case ACTION_RUN_FILE:
        if (load_program_file(input_buffer, true)) start_run(0);
        break;
      case ACTION_NEW: start_new_program(); break;
      case ACTION_LOAD: load_program_file(input_buffer, true); break;
      case ACTION_EXIT: return;
      case ACTION_MERGE:
        direct_mode = true;
        load_program_file(input_buffer, false);
        break;
      default: break;
    }
    if (stop_requested) {
      // The message, if any, is out; a request made while loading is dropped.
      stop_requested = false;
      direct_mode = true;
    }
    pending_action = ACTION_NONE;
    if (!direct_mode)
      exec_statements();
    else
      read_eval_loop();
  }
}

// Each module returns its own state to power-on, then the program is
// emptied and the runtime reset as NEW does.
void reset_interpreter() {
  reset_interpreter_state();
  clear_screen();
  reset_program_store();
  reset_runtime();
  direct_mode = true;
}

void start_interpreter() {
  reset_interpreter();
  write_text(CONSOLE, "KIPLO Tiny BASIC version %s\n", KIPLO_VERSION);
  write_text(CONSOLE, "Free software under the MIT licence; no warranty.\n");
}
