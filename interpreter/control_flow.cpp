// Jumps move exec_pointer to a stored line and switch to running mode; RETURN
// and NEXT move it back to where a frame was pushed, which may be in the
// typed line. Frames left behind by a GOTO stay until the stack overflows.
#include "interpreter/control_flow.h"

#include <cstring>

#include "device/keypad.h"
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

static bool in_program_area(const uint8_t* position) {
  return position >= program_area && position < program_area + PROGRAM_AREA_SIZE;
}

// The first byte at or after [p] that is no empty statement.
static uint8_t* skip_empty_statements(uint8_t* p) {
  while (is_empty_statement(*p)) p++;
  return p;
}

struct Landing {
  uint8_t* statement;
  uint16_t line;
};

// Where execution goes on from [p] in a running program: the first statement
// that does something. Empty statements, and the end of a stored line that
// another line follows, only move the statement loop on; so a place that
// execution goes on from again and again is moved past them once, when it is
// found. [line] is the stored line [p] is in; the result names the one the
// statement is in. [p] must be in a stored line.
static Landing landing_from(uint8_t* p, uint16_t line) {
  for (;;) {
    p = skip_empty_statements(p);
    if (*p != END_OF_LINE || read_u16(p + 1) == 0) return {p, line};
    line = read_u16(p + 1);
    p += 3;
  }
}

// Where a frame pushed by a statement that ends at [p] resumes in a running
// program: the landing, with the line 0 when it is current_line's.
static Landing resume_landing(uint8_t* p) {
  if (in_line_buffer(p)) return {skip_empty_statements(p), 0};  // a typed line ends with its END_OF_LINE
  Landing landing = landing_from(p, current_line);
  if (landing.line == current_line) landing.line = 0;
  return landing;
}

// Fills the next free slot with a frame of [kind] that resumes at [resume],
// whose resume_landing is [landing], and returns it; one slot must be free.
// [typed] is in_line_buffer(resume), which a caller may know without the
// test; only such a frame needs the serial of the typed line.
static inline ControlFrame& place_frame(uint16_t kind, uint8_t* resume, Landing landing, bool typed) {
  ControlFrame& frame = control_stack[control_depth++];
  frame.kind = kind;
  frame.resume_position = resume;
  frame.resume_landing = landing.statement;
  frame.resume_line = landing.line;
  frame.resumes_typed = typed;
  if (typed) frame.resume_serial = line_buffer_serial;
  return frame;
}

// place_frame, or the overflow reported and nullptr when all seven slots
// are in use.
static inline ControlFrame* push_frame(uint16_t kind, uint8_t* resume, Landing landing, bool typed) {
  if (control_depth == CONTROL_STACK_DEPTH) {
    report_error(ERROR_STACK_OVERFLOW);
    return nullptr;
  }
  return &place_frame(kind, resume, landing, typed);
}

// Where execution continues from [frame]. A position in the typed line is
// only good while that line is still in line_buffer; once another line has
// replaced it, the typed line counts as ended rather than running bytes
// that belong to something else. A RETURN or NEXT typed at the prompt that
// goes back into a stored line runs the rest of that line as a typed line,
// which ends with it; so only a running program takes the landing, and
// current_line changes only where the statement loop would have changed it.
// Leaving the stored program for the typed line, CONT's position becomes
// [statement], the RETURN or NEXT, as at every point where the program gives
// way to the typed line.
static uint8_t* resume_at(const ControlFrame& frame, uint8_t* statement) {
  if (frame.resumes_typed) {
    if (!direct_mode) continue_pointer = statement;
    direct_mode = true;
    return frame.resume_serial == line_buffer_serial ? frame.resume_landing : ended_line;
  }
  if (direct_mode) return frame.resume_position;
  if (frame.resume_line != 0) current_line = frame.resume_line;
  return frame.resume_landing;
}

// The first statement of the stored [line], and the line it is in.
static Landing line_landing(uint8_t* line) { return landing_from(line + 2, read_u16(line)); }

// Enters running mode at [target]; returns its statement.
static uint8_t* jump_to(Landing target) {
  direct_mode = false;
  current_line = target.line;
  return target.statement;
}

// Where a false IF of the stored program leads, keyed by the position just
// past its THEN: the first statement after its line. Like the jump cache
// below, it is good while program_generation stands.
struct SkipCacheEntry {
  uint32_t generation;  // program_generation when filled; 0 never matches
  const uint8_t* from;  // just past THEN
  Landing landing;      // the statement after the end of the line
};
constexpr int SKIP_CACHE_SIZE = 256;  // a power of two: the slot is the low bits
static SkipCacheEntry skip_cache[SKIP_CACHE_SIZE];

// Fills [entry] for the false IF whose THEN ends at [p].
static __attribute__((noinline)) void fill_skip_entry(SkipCacheEntry& entry, uint8_t* p) {
  entry = {program_generation, p, landing_from(skip_to_line_end(p), current_line)};
}

// A false IF in a running program at [p], just past THEN: on with the line
// after its own. The program is running already, so only the line changes.
static inline uint8_t* skip_rest_of_line(uint8_t* p) {
  SkipCacheEntry& entry = skip_cache[reinterpret_cast<uintptr_t>(p) & (SKIP_CACHE_SIZE - 1)];
  if (entry.generation != program_generation || entry.from != p) fill_skip_entry(entry, p);
  current_line = entry.landing.line;
  return entry.landing.statement;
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
// An entry takes 64 bytes, so that its slot is found with a shift.
struct alignas(64) JumpCacheEntry {
  uint32_t generation;  // program_generation when filled; 0 never matches
  const uint8_t* from;  // just past the GOTO or GOSUB token
  Landing target;       // the first statement of the target line
  uint8_t* after;       // where the statement ends
  Landing resume;       // GOSUB: the resume_landing of its frame; GOTO: none
};
constexpr int JUMP_CACHE_SIZE = 256;  // a power of two: the slot is the low bits
static JumpCacheEntry jump_cache[JUMP_CACHE_SIZE];

static JumpCacheEntry& jump_cache_slot(const uint8_t* from) {
  return jump_cache[reinterpret_cast<uintptr_t>(from) & (JUMP_CACHE_SIZE - 1)];
}

// Where GOTO or GOSUB at [p] leads when it is not cached; a null statement
// after a reported failure. [p] is left where the statement ends, and for
// GOSUB [resume] receives the landing from there.
static Landing find_target(uint8_t*& p, Landing* resume) {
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
    if (stop_requested) return {nullptr, 0};
    number = uint16_t(target.value);
  }
  uint8_t* line = find_line(number);
  if (line == nullptr) {
    report_error(ERROR_LINE_NOT_FOUND, number);
    return {nullptr, 0};
  }
  Landing target = line_landing(line);
  if (resume != nullptr) *resume = resume_landing(p);
  if (constant != nullptr && in_program_area(from))
    jump_cache_slot(from) = {program_generation, from, target, after, resume != nullptr ? *resume : Landing{}};
  return target;
}

// [*typed], when asked for, receives in_line_buffer of where the statement
// ends: never so on a hit, as only stored statements are cached.
static inline Landing jump_target(uint8_t*& p, Landing* resume, bool* typed) {
  const JumpCacheEntry& entry = jump_cache_slot(p);
  if (entry.generation == program_generation && entry.from == p) {
    p = entry.after;
    if (resume != nullptr) *resume = entry.resume;
    if (typed != nullptr) *typed = false;
    return entry.target;
  }
  Landing target = find_target(p, resume);
  if (typed != nullptr) *typed = in_line_buffer(p);
  return target;
}

// A true IF in the stored program whose THEN is followed by a GOTO found in
// the jump cache ("IF K<N THEN GOTO 500") jumps at once, after the break
// test the statement loop would make before the GOTO; a hit cannot fail, so
// nothing else of the loop's work for the GOTO is left out. [statement] is
// the GOTO, [p] where the loop would go on from without the jump. Inline, so
// that the statement loop sees that a jump taken here sets no stop and goes
// on to the next statement without testing for one.
static inline uint8_t* then_goto_at(uint8_t* p, uint8_t* statement) {
  const JumpCacheEntry& entry = jump_cache_slot(statement + 1);
  if (entry.generation != program_generation || entry.from != statement + 1 || break_button_down()) return p;
  return jump_to(entry.target);
}

// Where a true IF goes on from just after its THEN [p]: a cached THEN GOTO
// jumps at once. The blank nearly always typed after THEN is an empty
// statement, which the statement loop would only step over, so it is passed
// here; only the usual spelling, one blank between THEN and GOTO, is looked
// for, so that a THEN followed by anything else loses little.
static inline uint8_t* after_true_then(uint8_t* p) {
  if (p[0] != ' ') return p;
  if (p[1] != TOKEN_GOTO) return p + 1;
  return then_goto_at(p, p + 1);
}

uint8_t* if_at(uint8_t* p) {
  Parsed condition = eval_condition_at(p);
  if (stop_requested) return condition.next;
  p = expect_at(condition.next, TOKEN_THEN);
  if (p == nullptr) return condition.next;
  if (condition.value != 0) return after_true_then(p);
  return direct_mode ? skip_to_line_end(p) : skip_rest_of_line(p);
}

uint8_t* goto_at(uint8_t* p) {
  Landing target = jump_target(p, nullptr, nullptr);
  return target.statement == nullptr ? p : jump_to(target);
}

// Enters the subroutine at [target] with the GOSUB [frame] just pushed: a to z
// name the frame's set from here on.
static inline uint8_t* enter_subroutine(ControlFrame& frame, Landing target) {
  frame.saved_locals = locals;
  locals = frame.local_vars;
  return jump_to(target);
}

// A GOSUB found in the jump cache is a stored statement, so its frame never
// resumes in the typed line; a full stack is left to the general path, which
// reports it.
uint8_t* gosub_at(uint8_t* p) {
  const JumpCacheEntry& entry = jump_cache_slot(p);
  if (entry.generation == program_generation && entry.from == p && control_depth != CONTROL_STACK_DEPTH)
    return enter_subroutine(place_frame(FRAME_GOSUB, entry.after, entry.resume, false), entry.target);
  Landing resume;
  bool typed;
  Landing target = jump_target(p, &resume, &typed);
  if (target.statement == nullptr) return p;  // a missing line is reported before a full stack
  ControlFrame* frame = push_frame(FRAME_GOSUB, p, resume, typed);
  return frame == nullptr ? p : enter_subroutine(*frame, target);
}

uint8_t* return_at(uint8_t* p, uint8_t* statement) {
  int i = control_depth - 1;
  while (i >= 0 && control_stack[i].kind != FRAME_GOSUB) i--;
  if (i < 0) {
    control_depth = 0;
    report_error(ERROR_STACK_UNDERFLOW);
    return p;
  }
  control_depth = i;  // drops the loops begun inside the subroutine too
  locals = control_stack[i].saved_locals;
  return resume_at(control_stack[i], statement);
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
  if (c >= 'A' && c <= 'Z') return variable_location(&global_named(c));
  if (c >= 'a' && c <= 'z') return variable_location(&local_named(c));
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
  ControlFrame* frame = push_frame(FRAME_FOR, p, resume_landing(p), in_line_buffer(p));
  if (frame == nullptr) return p;  // the variable keeps its old value
  store_value(variable, initial.value);
  frame->for_variable = variable;
  frame->for_limit = limit.value;
  frame->for_step = step;
  return p;
}

uint8_t* next_at(uint8_t* p, uint8_t* statement) {
  if (control_depth == 0 || control_stack[control_depth - 1].kind != FRAME_FOR) {
    report_error(ERROR_NEXT_WITHOUT_FOR);
    return p;
  }
  ControlFrame& frame = control_stack[control_depth - 1];
  for (;;) {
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
    uint8_t* landing = resume_at(frame, statement);
    // A loop with an empty body, a delay loop, resumes at this NEXT itself:
    // it goes round here rather than through the statement loop, which
    // would do nothing but the break test first. That test is passed when
    // the hint is clear, as it is until a key or a Ctrl-C sets it.
    if (landing != statement || !break_button_surely_up()) return landing;
  }
}
