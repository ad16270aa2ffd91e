// The shared state, error reporting and write_text.
#include "interpreter/interpreter_state.h"

#include <cstdarg>
#include <cstring>

#include "device/console.h"

bool stop_requested = false;
PendingAction pending_action = ACTION_NONE;
char input_buffer[LINE_BUFFER_SIZE];
uint8_t line_buffer[LINE_BUFFER_SIZE];
uint32_t line_buffer_serial = 0;
uint16_t run_start_line = 0;

uint8_t* exec_pointer = nullptr;
bool direct_mode = true;
uint16_t current_line = 0;
uint8_t* continue_pointer = nullptr;
uint8_t ended_line[1] = {END_OF_LINE};

// ORDER ErrorCode. Users and their programs' transcripts know these texts
// word for word, misspellings included, so they stay exactly as they are.
constexpr const char* error_messages[] = {
    "Syntax Error in %u\a\n",
    "Divide by 0 in %u\a\n",
    "Out of Array Subscription in %u\a\n",
    "Line Number %u not Found in %u\a\n",
    "Stack Overflow in %u\a\n",
    "Stack Underflow in %u\a\n",
    "Next without For in %u\a\n",
    "Out of memory in %u\a\n",
    "File Not Found or Load Error in %u\a\n",
    "Can't Continue in %u\a\n",
    "Save Erroor in %u\a\n",
    "Parameter Erroor in %u\a\n",
};
static_assert(sizeof error_messages / sizeof error_messages[0] == ERROR_COUNT,
              "one message per ErrorCode");

bool write_text(FILE* destination, const char* format, ...) {
  // 255 characters and the NUL: the longest text any caller makes is a string
  // literal of a full line with its quotes; anything longer is cut.
  char text[LINE_BUFFER_SIZE];
  va_list arguments;
  va_start(arguments, format);
  int formatted = vsnprintf(text, sizeof text, format, arguments);
  va_end(arguments);
  if (formatted < 0) return destination == CONSOLE;
  size_t length = size_t(formatted) < sizeof text ? size_t(formatted) : sizeof text - 1;
  if (destination == CONSOLE) {
    write_console(text, length);
    return true;
  }
  return fwrite(text, 1, length, destination) == length;
}

void request_stop(PendingAction action) {
  stop_requested = true;
  pending_action = action;
}

void request_file_action(PendingAction action) {
  // A literal comes from a line of at most 255 characters, so it fits.
  const char* name = reinterpret_cast<const char*>(exec_pointer);
  size_t length = strnlen(name, LINE_BUFFER_SIZE - 1);
  std::memcpy(input_buffer, name, length);
  input_buffer[length] = '\0';
  request_stop(action);
}

void report_error(ErrorCode error, uint16_t wanted_line) {
  const char* message = error_messages[error];
  if (error == ERROR_LINE_NOT_FOUND)
    write_text(CONSOLE, message, unsigned(wanted_line), unsigned(current_line));
  else
    write_text(CONSOLE, message, unsigned(current_line));
  request_stop(ACTION_STOP);
}

uint8_t* expect_past_blanks_at(uint8_t* p, uint8_t byte) {
  p = skip_blanks_at(p);
  if (*p != byte) {
    report_error(ERROR_SYNTAX);
    return nullptr;
  }
  return p + 1;
}

bool expect(uint8_t byte) {
  uint8_t* after = expect_at(exec_pointer, byte);
  if (after == nullptr) return false;
  exec_pointer = after;
  return true;
}

void reset_execution_position() {
  exec_pointer = nullptr;
  current_line = 0;
}

void reset_interpreter_state() {
  pending_action = ACTION_NONE;
  stop_requested = false;
  run_start_line = 0;
}
