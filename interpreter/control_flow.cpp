// Jumps move exec_pointer to a stored line and switch to running mode; RETURN
// and NEXT move it back to where a frame was pushed, which may be in the
// typed line. Frames left behind by a GOTO stay until the stack overflows.
#include "interpreter/control_flow.h"

#include <cstring>

#include "interpreter/command_loop.h"
#include "interpreter/executor.h"
#include "interpreter/expressions.h"
#include "interpreter/line_format.h"
#include "interpreter/program_store.h"

ControlFrame control_stack[CONTROL_STACK_DEPTH];
int control_depth = 0;

void reset_control_stack() {
  control_depth = 0;
  // Every run starts every subroutine level with a to z at 0. GOSUB itself
  // never clears them, so a level sees what its last call left.
  for (ControlFrame& frame : control_stack) std::memset(frame.local_vars, 0, sizeof frame.local_vars);
}

static bool in_line_buffer(const uint8_t* position) {
  return position >= line_buffer && position < line_buffer + LINE_BUFFER_SIZE;
}

// Pushes a frame of [kind] that resumes at exec_pointer, or reports the
// overflow and returns nullptr when all seven slots are in use.
static ControlFrame* push_frame(uint16_t kind) {
  if (control_depth == CONTROL_STACK_DEPTH) {
    report_error(ERROR_STACK_OVERFLOW);
    return nullptr;
  }
  ControlFrame& frame = control_stack[control_depth++];
  frame.kind = kind;
  frame.resume_position = exec_pointer;
  frame.resume_serial = line_buffer_serial;
  return &frame;
}

// Continues at [frame]'s resume position. A position in the typed line is
// only good while that line is still in line_buffer; once another line has
// replaced it, the typed line counts as ended rather than running bytes
// that belong to something else.
static void resume_at(const ControlFrame& frame) {
  if (!in_line_buffer(frame.resume_position)) {
    exec_pointer = frame.resume_position;
    return;
  }
  direct_mode = true;
  exec_pointer = frame.resume_serial == line_buffer_serial ? frame.resume_position : ended_line;
}

static void jump_to_line(uint8_t* line) {
  exec_pointer = line;
  direct_mode = false;
  fetch_line_number();
}

void if_statement() {
  int16_t condition = eval_expression();
  if (stop_requested || !expect(TOKEN_THEN)) return;
  if (condition == 0) exec_pointer = skip_to_line_end(exec_pointer);
}

// GOTO and GOSUB nearly always name their line with a constant alone, which
// is read here without the evaluator. Anything else, "goto 10+a" say, is left
// to it. Returns true with the number when the target is such a constant.
static bool constant_target(int16_t* number) {
  uint8_t* p = skip_blanks_at(exec_pointer);
  if (*p != TOKEN_DEC) return false;
  uint8_t* after = skip_blanks_at(p + 3);
  if (!at_statement_end(*after)) return false;
  *number = int16_t(read_u16(p + 1));
  exec_pointer = after;
  return true;
}

// Evaluates the target of GOTO or GOSUB; nullptr after a reported failure.
static uint8_t* target_line() {
  int16_t number;
  if (!constant_target(&number)) {
    number = eval_expression();
    if (stop_requested) return nullptr;
  }
  uint8_t* line = find_line(uint16_t(number));
  if (line == nullptr) report_error(ERROR_LINE_NOT_FOUND, uint16_t(number));
  return line;
}

void goto_statement() {
  uint8_t* line = target_line();
  if (line == nullptr) return;
  jump_to_line(line);
}

void gosub_statement() {
  uint8_t* line = target_line();
  if (line == nullptr) return;  // a missing line is reported before a full stack
  ControlFrame* frame = push_frame(FRAME_GOSUB);
  if (frame == nullptr) return;
  frame->saved_locals = locals;
  locals = frame->local_vars;
  jump_to_line(line);
}

void return_statement() {
  int i = control_depth - 1;
  while (i >= 0 && control_stack[i].kind != FRAME_GOSUB) i--;
  if (i < 0) {
    control_depth = 0;
    report_error(ERROR_STACK_UNDERFLOW);
    return;
  }
  control_depth = i;  // drops the loops begun inside the subroutine too
  locals = control_stack[i].saved_locals;
  resume_at(control_stack[i]);
}

// The loop variable at exec_pointer: @(index), A to Z or a to z.
static uint8_t* for_variable_location() {
  skip_blanks();
  uint8_t c = *exec_pointer;
  if (c == '@') {
    exec_pointer++;
    return parse_array_ref();
  }
  if (c >= 'A' && c <= 'Z') {
    exec_pointer++;
    return variable_location(&globals[c - 'A']);
  }
  if (c >= 'a' && c <= 'z') {
    exec_pointer++;
    return variable_location(&locals[c - 'a']);
  }
  report_error(ERROR_SYNTAX);
  return nullptr;
}

void for_statement() {
  uint8_t* variable = for_variable_location();
  if (variable == nullptr || !expect('=')) return;
  int16_t initial = eval_expression();
  if (stop_requested || !expect(TOKEN_TO)) return;
  int16_t limit = eval_expression();
  if (stop_requested) return;
  int16_t step = 1;
  skip_blanks();
  if (*exec_pointer == TOKEN_STEP) {
    exec_pointer++;
    step = eval_expression();
    if (stop_requested) return;
  }
  ControlFrame* frame = push_frame(FRAME_FOR);
  if (frame == nullptr) return;  // the variable keeps its old value
  store_value(variable, initial);
  frame->for_variable = variable;
  frame->for_limit = limit;
  frame->for_step = step;
}

void next_statement() {
  if (control_depth == 0 || control_stack[control_depth - 1].kind != FRAME_FOR) {
    report_error(ERROR_NEXT_WITHOUT_FOR);
    return;
  }
  ControlFrame& frame = control_stack[control_depth - 1];
  int16_t value = load_value(frame.for_variable);
  if (value == frame.for_limit) {
    control_depth--;
    return;
  }
  value = int16_t(uint16_t(uint16_t(value) + uint16_t(frame.for_step)));  // wraps past 32767
  store_value(frame.for_variable, value);
  bool ended = frame.for_step > 0 ? value > frame.for_limit : value < frame.for_limit;
  if (ended) {
    control_depth--;
    return;
  }
  resume_at(frame);
}
