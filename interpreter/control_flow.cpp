// Jumps move exec_pointer to a stored line and switch to running mode; RETURN
// and NEXT move it back to where a frame was pushed, which may be in the
// typed line. Frames left behind by a GOTO stay until the stack overflows.
#include "interpreter/control_flow.h"

#include <cstring>

#include "interpreter/expressions.h"
#include "interpreter/interpreter_state.h"
#include "interpreter/line_format.h"
#include "interpreter/program_store.h"

ControlFrame control_stack[CONTROL_STACK_DEPTH];
int control_depth = 0;

void reset_control_stack() {
  control_depth = 0;
  // Every run starts every subroutine level with a to z at 0. GOSUB itself
  // never clears them, so a level sees what its last call left.
  std::memset(control_stack, 0, sizeof control_stack);
}

void forget_control_frames() {
  control_depth = 0;
  locals = top_level_locals;
}

static bool in_line_buffer(const uint8_t* position) {
  return position >= line_buffer && position < line_buffer + LINE_BUFFER_SIZE;
}

// Pushes a frame of [kind] that resumes at [resume], or reports the
// overflow and returns nullptr when all seven slots are in use.
static ControlFrame* push_frame(uint16_t kind, uint8_t* resume) {
  if (control_depth == CONTROL_STACK_DEPTH) {
    report_error(ERROR_STACK_OVERFLOW);
    return nullptr;
  }
  ControlFrame& frame = control_stack[control_depth++];
  frame.kind = kind;
  frame.resume_position = resume;
  frame.resume_serial = line_buffer_serial;
  return &frame;
}

// Where execution continues from [frame]. A position in the typed line is
// only good while that line is still in line_buffer; once another line has
// replaced it, the typed line counts as ended rather than running bytes
// that belong to something else.
static uint8_t* resume_at(const ControlFrame& frame) {
  if (!in_line_buffer(frame.resume_position)) return frame.resume_position;
  direct_mode = true;
  return frame.resume_serial == line_buffer_serial ? frame.resume_position : ended_line;
}

// Enters running mode at the stored [line]; returns its first body byte.
static uint8_t* jump_to_line(uint8_t* line) {
  direct_mode = false;
  current_line = read_u16(line);
  return line + 2;
}

uint8_t* if_at(uint8_t* p) {
  Parsed condition = eval_expression_at(p);
  if (stop_requested) return condition.next;
  p = expect_at(condition.next, TOKEN_THEN);
  if (p == nullptr) return condition.next;
  return condition.value == 0 ? skip_to_line_end(p) : p;
}

// GOTO and GOSUB nearly always name their line with a constant alone, which
// is read here without the evaluator. Anything else, "goto 10+a" say, is left
// to it. Returns the constant's position, or nullptr when the target is no
// such constant; [after] receives where the statement ends.
static uint8_t* constant_target(uint8_t* p, uint8_t** after) {
  p = skip_blanks_at(p);
  if (*p != TOKEN_DEC) return nullptr;
  uint8_t* end = skip_blanks_at(p + 3);
  if (!at_statement_end(*end)) return nullptr;
  *after = end;
  return p;
}

// Where each GOTO and GOSUB of the stored program with a constant target
// leads, keyed by the position just past its token: the target line, and
// where the statement ends. The line a constant names can only change with
// the stored lines, and every such change moves program_generation on, which
// empties the cache at once; so a hit gives exactly what reading the
// constant and find_line would. A typed line is replaced by the next one
// without any change of the program, so only stored statements are cached.
struct JumpCacheEntry {
  uint32_t generation;  // program_generation when filled; 0 never matches
  const uint8_t* from;  // just past the GOTO or GOSUB token
  uint8_t* line;        // the target line
  uint8_t* after;       // where the statement ends
};
constexpr int JUMP_CACHE_SIZE = 256;  // a power of two: the slot is the low bits
static JumpCacheEntry jump_cache[JUMP_CACHE_SIZE];

static JumpCacheEntry& jump_cache_slot(const uint8_t* from) {
  return jump_cache[reinterpret_cast<uintptr_t>(from) & (JUMP_CACHE_SIZE - 1)];
}

static bool in_program_area(const uint8_t* position) {
  return position >= program_area && position < program_area + PROGRAM_AREA_SIZE;
}

// The target line of GOTO or GOSUB at [p] when it is not cached; nullptr
// after a reported failure. [p] is left where the statement ends.
static uint8_t* find_target_line(uint8_t*& p) {
  uint8_t* from = p;
  uint8_t* after;
  uint8_t* constant = constant_target(p, &after);
  uint16_t number;
  if (constant != nullptr) {
    p = after;
    number = read_u16(constant + 1);
  } else {
    Parsed target = eval_expression_at(p);
    p = target.next;
    if (stop_requested) return nullptr;
    number = uint16_t(target.value);
  }
  uint8_t* line = find_line(number);
  if (line == nullptr) {
    report_error(ERROR_LINE_NOT_FOUND, number);
    return nullptr;
  }
  if (constant != nullptr && in_program_area(from)) jump_cache_slot(from) = {program_generation, from, line, after};
  return line;
}

static inline uint8_t* target_line(uint8_t*& p) {
  const JumpCacheEntry& entry = jump_cache_slot(p);
  if (entry.generation == program_generation && entry.from == p) {
    p = entry.after;
    return entry.line;
  }
  return find_target_line(p);
}

uint8_t* goto_at(uint8_t* p) {
  uint8_t* line = target_line(p);
  return line == nullptr ? p : jump_to_line(line);
}

uint8_t* gosub_at(uint8_t* p) {
  uint8_t* line = target_line(p);
  if (line == nullptr) return p;  // a missing line is reported before a full stack
  ControlFrame* frame = push_frame(FRAME_GOSUB, p);
  if (frame == nullptr) return p;
  frame->saved_locals = locals;
  locals = frame->local_vars;
  return jump_to_line(line);
}

uint8_t* return_at(uint8_t* p) {
  int i = control_depth - 1;
  while (i >= 0 && control_stack[i].kind != FRAME_GOSUB) i--;
  if (i < 0) {
    control_depth = 0;
    report_error(ERROR_STACK_UNDERFLOW);
    return p;
  }
  control_depth = i;  // drops the loops begun inside the subroutine too
  locals = control_stack[i].saved_locals;
  return resume_at(control_stack[i]);
}

// The loop variable at [p]: @(index), A to Z or a to z; nullptr after a
// reported failure. [p] is left past the variable.
static uint8_t* for_variable_location(uint8_t*& p) {
  p = skip_blanks_at(p);
  uint8_t c = *p++;
  if (c == '@') {
    ArrayRef ref = parse_array_ref_at(p);
    p = ref.next;
    return ref.element;
  }
  if (c >= 'A' && c <= 'Z') return variable_location(&globals[c - 'A']);
  if (c >= 'a' && c <= 'z') return variable_location(&locals[c - 'a']);
  report_error(ERROR_SYNTAX);
  return nullptr;
}

uint8_t* for_at(uint8_t* p) {
  uint8_t* variable = for_variable_location(p);
  if (variable == nullptr) return p;
  uint8_t* after = expect_at(p, '=');
  if (after == nullptr) return p;
  Parsed initial = eval_expression_at(after);
  if (stop_requested) return initial.next;
  after = expect_at(initial.next, TOKEN_TO);
  if (after == nullptr) return initial.next;
  Parsed limit = eval_expression_at(after);
  p = limit.next;
  if (stop_requested) return p;
  int16_t step = 1;
  p = skip_blanks_at(p);
  if (*p == TOKEN_STEP) {
    Parsed stepped = eval_expression_at(p + 1);
    p = stepped.next;
    if (stop_requested) return p;
    step = stepped.value;
  }
  ControlFrame* frame = push_frame(FRAME_FOR, p);
  if (frame == nullptr) return p;  // the variable keeps its old value
  store_value(variable, initial.value);
  frame->for_variable = variable;
  frame->for_limit = limit.value;
  frame->for_step = step;
  return p;
}

uint8_t* next_at(uint8_t* p) {
  if (control_depth == 0 || control_stack[control_depth - 1].kind != FRAME_FOR) {
    report_error(ERROR_NEXT_WITHOUT_FOR);
    return p;
  }
  ControlFrame& frame = control_stack[control_depth - 1];
  int16_t value = load_value(frame.for_variable);
  if (value == frame.for_limit) {
    control_depth--;
    return p;
  }
  value = int16_t(uint16_t(uint16_t(value) + uint16_t(frame.for_step)));  // wraps past 32767
  store_value(frame.for_variable, value);
  bool ended = frame.for_step > 0 ? value > frame.for_limit : value < frame.for_limit;
  if (ended) {
    control_depth--;
    return p;
  }
  return resume_at(frame);
}
