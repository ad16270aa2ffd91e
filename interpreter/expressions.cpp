// Four infix levels (logic, relations, sums, terms) over prefix factors,
// read in one pass with a table of operator levels instead of one function
// per level. Every operation wraps modulo 65536, done in unsigned arithmetic
// so that no overflow is undefined.
#include "interpreter/expressions.h"

#include "device/keypad.h"
#include "interpreter/interpreter_state.h"
#include "interpreter/line_format.h"
#include "interpreter/program_store.h"

int16_t globals[26];
int16_t top_level_locals[26];
int16_t* locals = top_level_locals;
uint32_t random_seed = 0;

// The evaluator parses through a cursor of its own, passed by value, so that
// it stays in a register; it never reads or writes exec_pointer, which only
// eval_expression copies in and out.
static Parsed expression_at(uint8_t* p);
static Parsed factor_at(uint8_t* p);
static Parsed failed(uint8_t* p, ErrorCode error);

static inline Operand failed_operand(Parsed failure) { return {failure.next, -1, LEVEL_NONE}; }

static Operand other_operand_at(uint8_t* p);
static Parsed inside_brackets_at(uint8_t* p);

// The expression after "(" at [p], and the ")" that must close it; "]"
// closes only an index. The inner expression ends past its blanks, on the
// byte that must be ")". Inlined in the operand reader and in the factor.
static inline __attribute__((always_inline)) Parsed parenthesis_at(uint8_t* p) {
  Parsed inner = inside_brackets_at(p);
  if (stop_requested) return inner;
  if (*inner.next != ')') return failed(inner.next, ERROR_SYNTAX);
  return {inner.next + 1, inner.value};
}

// Inlined in every level that reads operands, which a plain inline hint
// does not get once there are several of them.
static inline __attribute__((always_inline)) Operand operand_at(uint8_t* p) {
  uint8_t c = *p;
  OperandKind kind = byte_classes.operand[c];
  // Told to expect no blank, the compiler lays the operand's cases out
  // straight after the test rather than behind a jump there and back.
  while (__builtin_expect(kind == OPERAND_BLANK, 0)) kind = byte_classes.operand[c = *++p];
  switch (kind) {
    case OPERAND_GLOBAL: return operator_after(p + 1, global_named(c));
    case OPERAND_LOCAL: return operator_after(p + 1, local_named(c));
    case OPERAND_CONSTANT: return operator_after(p + 3, int16_t(read_u16(p + 1)));
    case OPERAND_PARENTHESIS: {
      Parsed inner = parenthesis_at(p + 1);
      // A failure is reported once, by parenthesis_at or below it.
      if (stop_requested) return failed_operand(inner);
      return operator_after(inner.next, inner.value);
    }
    default: return other_operand_at(p);
  }
}

// The levels are inlined into expression_at, so that an expression costs one
// call however many levels it passes through. Each takes its first operand,
// read by the caller, so that a caller may start the levels from an operand
// it has read itself; each returns the operand that ends it, whose level is
// below its own. A value computed from a failed
// operand is never used: its LEVEL_NONE ends every loop at once.
#define EVAL_LEVEL static inline __attribute__((always_inline)) Operand

// "*" and "/".
EVAL_LEVEL eval_term(Operand left) {
  while (left.level == LEVEL_TERM) {
    uint8_t op = *left.next;
    Operand right = operand_at(left.next + 1);
    if (op == '*') {
      right.value = wrap(uint32_t(int32_t(left.value) * int32_t(right.value)));
    } else if (right.value != 0) {
      // Widened to 32 bits, -32768 / -1 is 32768, which wraps back to -32768.
      right.value = wrap(uint32_t(int32_t(left.value) / int32_t(right.value)));
    } else if (right.level != LEVEL_NONE || !stop_requested) {
      report_error(ERROR_DIVIDE_BY_ZERO);
      right.level = LEVEL_NONE;
    }
    left = right;
  }
  return left;
}

// "+" and "-".
EVAL_LEVEL eval_sum(Operand first) {
  Operand left = eval_term(first);
  while (left.level == LEVEL_SUM) {
    uint8_t op = *left.next;
    Operand right = eval_term(operand_at(left.next + 1));
    right.value = op == '+' ? wrap(uint32_t(uint16_t(left.value)) + uint16_t(right.value))
                            : wrap(uint32_t(uint16_t(left.value)) - uint16_t(right.value));
    left = right;
  }
  return left;
}

// Comparisons, signed, chained left to right: true is -1.
EVAL_LEVEL eval_relation(Operand first) {
  Operand left = eval_sum(first);
  while (left.level == LEVEL_RELATION) {
    uint8_t* p = left.next;
    Relation relation = take_relation(p);
    Operand right = eval_sum(operand_at(p));
    right.value = relation_holds(relation, left.value, right.value) ? -1 : 0;
    left = right;
  }
  return left;
}

// "and", "or" and "xor", bitwise, all on the lowest level.
EVAL_LEVEL eval_logic(Operand first) {
  Operand left = eval_relation(first);
  while (left.level == LEVEL_LOGIC) {
    uint8_t op = *left.next;
    Operand right = eval_relation(operand_at(left.next + 1));
    right.value = logic_of(left.value, op, right.value);
    left = right;
  }
  return left;
}

static Parsed expression_at(uint8_t* p) {
  Operand last = eval_logic(operand_at(p));
  return {last.next, last.value};
}

Parsed eval_full_expression_at(uint8_t* p) { return expression_at(p); }

Parsed eval_expression_from(Operand first) {
  Operand last = eval_logic(first);
  return {last.next, last.value};
}

// The same for the leaves below, with the operand's parts apart: passed
// whole, the value and the level are packed into one register for the call,
// which costs a leaf that keeps them in two registers more than the call.
static __attribute__((noinline)) Parsed levels_from(uint8_t* next, int16_t value, OperatorLevel level) {
  Operand last = eval_logic({next, value, level});
  return {last.next, last.value};
}
static inline Parsed levels_from(Operand first) { return levels_from(first.next, first.value, first.level); }

// The expression inside a bracket, at [p]. A variable or a constant, or a
// sum or difference of two ("(A+1)", "(J+3)"), is read here, in registers
// that need no saving, rather than through the evaluator's entry, which
// saves and restores six; any other goes on in the levels from what is
// read, an operand that is no variable or constant at the levels' start.
static __attribute__((noinline)) Parsed inside_brackets_at(uint8_t* p) {
  uint8_t* after = p;
  int16_t left;
  if (!simple_operand_at(after, left)) return expression_at(p);
  Operand first = operator_after(after, left);
  if (first.level == LEVEL_SUM) {
    uint8_t op = *first.next;
    uint8_t* right = first.next + 1;
    int16_t value;
    if (simple_operand_at(right, value)) {
      Operand sum = operator_after(right, value);
      if (sum.level != LEVEL_TERM) {
        sum.value = sum_of(left, op, value);
        if (sum.level == LEVEL_NONE) return {sum.next, sum.value};
        return levels_from(sum);
      }
    }
  }
  if (first.level == LEVEL_NONE) return {first.next, left};
  return levels_from(first);
}

// ---------------------------------------------------------------------------
// Operands read in one call: elements of @ and prefixed operands, whose
// commonest forms, an index or an operand that is a variable or a constant,
// are read without the evaluator; and every other operand, through the
// factor.

// The factor at [p], read by factor_at, as an operand.
static Operand factor_operand_at(uint8_t* p) {
  Parsed factor = factor_at(p);
  if (stop_requested) return failed_operand(factor);
  return operator_after(factor.next, factor.value);
}

// With [p] on "@": the element's value.
static Operand element_operand_at(uint8_t* p) {
  ArrayRef ref = parse_array_ref_at(p + 1);
  if (ref.element == nullptr) return {ref.next, -1, LEVEL_NONE};
  return operator_after(ref.next, load_value(ref.element));
}

// With [p] on "-", "not" or "abs": the prefix applied to the factor after it.
static Operand prefixed_operand_at(uint8_t* p) {
  uint8_t prefix = *p;
  uint8_t* operand = p + 1;
  while (byte_classes.operand[*operand] == OPERAND_BLANK) operand++;
  int16_t v;
  if (!simple_operand_at(operand, v)) return factor_operand_at(p);
  if (prefix == '-') return operator_after(operand, wrap(0u - uint16_t(v)));  // -(-32768) is -32768
  if (prefix == TOKEN_NOT) return operator_after(operand, int16_t(~v));
  return operator_after(operand, v < 0 ? wrap(0u - uint16_t(v)) : v);
}

// Any operand at [p] but a variable, a constant or a bracketed expression,
// which the operand reader reads itself.
static __attribute__((noinline)) Operand other_operand_at(uint8_t* p) {
  switch (byte_classes.operand[*p]) {
    case OPERAND_ARRAY: return element_operand_at(p);
    case OPERAND_PREFIX: return prefixed_operand_at(p);
    default: return factor_operand_at(p);
  }
}

// ---------------------------------------------------------------------------
// What the leaves in expressions.h leave over

// [left] [relation] and the operand at [right], which is no variable or
// constant, or which a sum or product follows: the right side is finished
// first, then the levels go on from the comparison.
static __attribute__((noinline)) Parsed relation_with_right_at(int16_t left, Relation relation, uint8_t* right) {
  Operand last = eval_sum(operand_at(right));
  last.value = relation_holds(relation, left, last.value) ? -1 : 0;
  return levels_from(last);
}

// Kept whole (no clone with the operand's parts apart), which suits the
// registers of the statement loop that calls it.
__attribute__((noclone)) Parsed condition_after_operand(Operand left) {
  if (left.level != LEVEL_RELATION) {
    if (left.level == LEVEL_NONE) return {left.next, left.value};  // failed, or the whole condition
    return levels_from(left);
  }
  uint8_t* right = left.next;
  Relation relation = take_relation(right);
  uint8_t* after = right;
  int16_t value;
  if (simple_operand_at(after, value)) {
    Operand last = operator_after(after, value);
    // A sum or difference of variables and constants ("R-K") is worked out
    // here; anything else on the right goes to the levels.
    while (last.level == LEVEL_SUM) {
      uint8_t op = *last.next;
      uint8_t* operand = last.next + 1;
      int16_t by;
      if (!simple_operand_at(operand, by)) break;
      Operand sum = operator_after(operand, sum_of(last.value, op, by));
      if (sum.level == LEVEL_TERM) break;
      last = sum;
    }
    if (last.level <= LEVEL_RELATION) {
      last.value = relation_holds(relation, left.value, last.value) ? -1 : 0;
      if (last.level == LEVEL_NONE) return {last.next, last.value};
      return levels_from(last);
    }
  }
  return relation_with_right_at(left.value, relation, right);
}

Parsed condition_after_relation(Operand first) {
  uint8_t op = *first.next;
  uint8_t* left = first.next + 1;
  while (byte_classes.operand[*left] == OPERAND_BLANK) left++;
  int16_t a, b;
  if (simple_operand_at(left, a) && byte_classes.level[*left] == LEVEL_RELATION) {
    uint8_t* right = left;
    Relation relation = take_relation(right);
    if (simple_operand_at(right, b)) {
      Operand last = operator_after(right, 0);
      int16_t second = relation_holds(relation, a, b) ? -1 : 0;
      if (last.level == LEVEL_NONE) return {last.next, logic_of(first.value, op, second)};
    }
  }
  return eval_expression_from(first);
}

Parsed condition_after_logic(Operand first) { return finish_logic_operation(first); }

Parsed condition_after_other_operand(uint8_t* p) {
  if (byte_classes.operand[*p] != OPERAND_PREFIX) return expression_at(p);
  return condition_after_operand(prefixed_operand_at(p));
}

Parsed assigned_after_other_operand(uint8_t* p) {
  if (*p != '@') return expression_at(p);
  Operand element = element_operand_at(p);
  if (element.level == LEVEL_NONE) return {element.next, element.value};  // failed, or the whole value
  return levels_from(element);
}

// A sum whose right operand, [right], a "*" or "/" follows: the term is
// finished first, as the levels finish it.
static Parsed __attribute__((noinline)) sum_with_term_in_levels(int16_t left, uint8_t op, Operand right) {
  right = eval_term(right);
  right.value = sum_of(left, op, right.value);
  Operand last = eval_logic(right);
  return {last.next, last.value};
}

// One product or quotient of two variables or constants ("A+I*3") is
// finished here, a division by 0 being left to the levels, which report it.
// Apart from eval_assigned_at, so that the commonest sums there take no
// registers that must be saved.
Parsed __attribute__((noinline)) sum_with_term(int16_t left, uint8_t op, Operand right) {
  uint8_t term_op = *right.next;
  uint8_t* factor = right.next + 1;
  int16_t by;
  if (!simple_operand_at(factor, by) || (term_op == '/' && by == 0)) return sum_with_term_in_levels(left, op, right);
  right = operator_after(factor, term_op == '*' ? wrap(uint32_t(int32_t(right.value) * int32_t(by)))
                                          : wrap(uint32_t(int32_t(right.value) / int32_t(by))));
  if (right.level == LEVEL_TERM) return sum_with_term_in_levels(left, op, right);
  right.value = sum_of(left, op, right.value);
  if (right.level == LEVEL_NONE) return {right.next, right.value};
  if (right.level == LEVEL_LOGIC) return finish_logic_operation(right);
  return levels_from(right);
}

Parsed assigned_after_operand(uint8_t* p, int16_t left) {
  uint8_t op = *p;
  // Products come first in most terms: told so, the compiler tests "*" first.
  while (__builtin_expect(op == '*', 1) || op == '/') {
    uint8_t* right = p + 1;
    int16_t by;
    if (!simple_operand_at(right, by) || (op == '/' && by == 0)) return levels_from(operator_after(p, left));
    left = op == '*' ? wrap(uint32_t(int32_t(left) * int32_t(by))) : wrap(uint32_t(int32_t(left) / int32_t(by)));
    p = right;
    op = *p;
  }
  Operand last = operator_after(p, left);
  while (last.level == LEVEL_SUM) {
    op = *last.next;
    uint8_t* right = last.next + 1;
    int16_t value;
    if (!simple_operand_at(right, value)) break;
    Operand sum = operator_after(right, value);
    // Built from its parts, its level known, so that the loop packs the
    // operand for the call only when it makes it.
    if (sum.level == LEVEL_TERM) return sum_with_term(last.value, op, {sum.next, value, LEVEL_TERM});
    sum.value = sum_of(last.value, op, value);
    last = sum;
  }
  if (last.level == LEVEL_NONE) return {last.next, last.value};
  if (last.level == LEVEL_LOGIC) return finish_logic_operation<levels_from>(last);
  return levels_from(last);
}

// The expression of a statement routine, which has a blank before it more
// often than not ("PRINT X", "LOCATE 3,4"): past it, a lone operand is read
// without the evaluator.
int16_t eval_expression() {
  Parsed parsed = eval_expression_at(skip_blanks_at(exec_pointer));
  exec_pointer = parsed.next;
  return stop_requested ? -1 : parsed.value;
}

static Parsed failed(uint8_t* p, ErrorCode error) {
  report_error(error);
  return {p, -1};
}

static Parsed factor_at(uint8_t* p) {
  p = skip_blanks_at(p);
  uint8_t c = *p++;
  if (c >= 'A' && c <= 'Z') return {p, global_named(c)};
  if (c >= 'a' && c <= 'z') return {p, local_named(c)};
  switch (c) {
    case TOKEN_DEC:
    case TOKEN_HEX: return {p + 2, int16_t(read_u16(p))};
    case '(': return parenthesis_at(p);
    // A prefix operator's operand is one factor.
    case '-': {
      Parsed operand = factor_at(p);
      if (stop_requested) return operand;
      return {operand.next, wrap(0u - uint16_t(operand.value))};  // -(-32768) is -32768
    }
    case TOKEN_NOT: {
      Parsed operand = factor_at(p);
      if (stop_requested) return operand;
      return {operand.next, int16_t(~operand.value)};
    }
    case TOKEN_ABS: {
      Parsed operand = factor_at(p);
      if (stop_requested) return operand;
      int16_t v = operand.value;
      return {operand.next, v < 0 ? wrap(0u - uint16_t(v)) : v};
    }
    case TOKEN_RND: {
      Parsed operand = factor_at(p);
      if (stop_requested) return operand;
      // The remainder of a division by 0 has no value; fail as "/" does.
      if (operand.value == 0) return failed(operand.next, ERROR_DIVIDE_BY_ZERO);
      return {operand.next, int16_t(draw_random() % operand.value)};
    }
    case '@': {
      ArrayRef ref = parse_array_ref_at(p);
      if (ref.element == nullptr) return {ref.next, -1};
      return {ref.next, load_value(ref.element)};
    }
    case TOKEN_SCAN: return {p, int16_t(scan_keys())};
    case TOKEN_WAIT: {
      uint16_t button = wait_key();
      if (button == 0) {
        // A Ctrl-C ended a wait that no window could answer.
        break_abandoning_statement();
        return {p, -1};
      }
      return {p, int16_t(button)};
    }
    case TOKEN_TICK: return {p, int16_t(uint16_t(tick_count()))};
    default:
      if (c >= TOKEN_SCAN_A && c <= TOKEN_SCAN_Y4) return {p, int16_t(4 << (c - TOKEN_SCAN_A))};
      return failed(p - 1, ERROR_SYNTAX);
  }
}

ArrayRef parse_array_ref_at(uint8_t* p) {
  // Nearly every index follows "@" at once in "(", which one test finds.
  if (*p != '(') {
    p = skip_blanks_at(p);
    if (*p != '(' && *p != '[') {
      report_error(ERROR_SYNTAX);
      return {p, nullptr};
    }
  }
  // An index that is a variable or a constant closed at once ("@(I)"), the
  // commonest of all, is read here, with no test for a failure it cannot have.
  uint8_t* after = p + 1;
  int16_t value;
  if (simple_operand_at(after, value)) {
    if (*after == ')' || *after == ']') {
      uint8_t* element = array_element(value);
      return {element == nullptr ? after : after + 1, element};
    }
    // The next commonest, a neighbour ("@(J+1)"), the same way.
    uint8_t* right = after + 1;
    int16_t by;
    if (byte_classes.level[*after] == LEVEL_SUM && simple_operand_at(right, by) && (*right == ')' || *right == ']')) {
      uint8_t* element = array_element(sum_of(value, *after, by));
      return {element == nullptr ? right : right + 1, element};
    }
  }
  Parsed index = eval_assigned_at(p + 1);
  if (stop_requested) return {index.next, nullptr};
  uint8_t* element = array_element(index.value);
  if (element == nullptr) return {index.next, nullptr};
  p = skip_blanks_at(index.next);
  // Either closer ends either opener.
  if (*p != ')' && *p != ']') {
    report_error(ERROR_SYNTAX);
    return {p, nullptr};
  }
  return {p + 1, element};
}

void reset_variables() {
  std::memset(globals, 0, sizeof globals);
  std::memset(top_level_locals, 0, sizeof top_level_locals);
  locals = top_level_locals;
  seed_random(0);
}

int16_t draw_random() {
  random_seed = random_seed * 214013u + 2531011u;
  return int16_t((random_seed >> 16) & 0x7FFF);
}

void seed_random(uint32_t seed) { random_seed = seed; }
