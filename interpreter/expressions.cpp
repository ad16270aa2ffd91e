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
static Parsed parenthesis_at(uint8_t* p);
static Parsed failed(uint8_t* p, ErrorCode error);

// An operand and what follows it: the cursor past the blanks after it, and
// the level of the operator there. The byte after an operand is classified
// once, and every level reads the result instead of looking at the byte
// again. A failed operand has LEVEL_NONE, so every level's loop ends on it
// without testing stop_requested; the caller of the evaluator tests that.
struct Operand {
  uint8_t* next;
  int16_t value;
  OperatorLevel level;
};

static inline Operand followed(uint8_t* p, int16_t value) {
  OperatorLevel level = byte_classes.level[*p];
  while (level == LEVEL_BLANK) level = byte_classes.level[*++p];
  return {p, value, level};
}

static inline Operand failed_operand(Parsed failure) { return {failure.next, -1, LEVEL_NONE}; }

// Inlined in every level and leaf that reads operands, which a plain
// inline hint does not get once there are several of them.
static inline __attribute__((always_inline)) Operand operand_at(uint8_t* p) {
  uint8_t c = *p;
  OperandKind kind = byte_classes.operand[c];
  // Told to expect no blank, the compiler lays the operand's cases out
  // straight after the test rather than behind a jump there and back.
  while (__builtin_expect(kind == OPERAND_BLANK, 0)) kind = byte_classes.operand[c = *++p];
  switch (kind) {
    case OPERAND_GLOBAL: return followed(p + 1, global_named(c));
    case OPERAND_LOCAL: return followed(p + 1, local_named(c));
    case OPERAND_CONSTANT: return followed(p + 3, int16_t(read_u16(p + 1)));
    case OPERAND_PARENTHESIS: {
      // The inner expression ends past its blanks, on the byte that must be
      // ")"; "]" closes only an index.
      Parsed inner = expression_at(p + 1);
      if (stop_requested) return failed_operand(inner);
      if (*inner.next != ')') return failed_operand(failed(inner.next, ERROR_SYNTAX));
      return followed(inner.next + 1, inner.value);
    }
    default: {
      Parsed factor = factor_at(p);
      if (stop_requested) return failed_operand(factor);
      return followed(factor.next, factor.value);
    }
  }
}

static int16_t wrap(uint32_t value) { return int16_t(uint16_t(value)); }

// [left] [op] [right], [op] being "+" or "-", for the leaves below; the
// sum level keeps its own form, which suits its registers better.
static inline int16_t sum_of(int16_t left, uint8_t op, int16_t right) {
  uint32_t a = uint16_t(left), b = uint16_t(right);
  return wrap(op == '+' ? a + b : a - b);
}

// [left] [op] [right], [op] being "and", "or" or "xor", bitwise.
static inline int16_t logic_of(int16_t left, uint8_t op, int16_t right) {
  return op == TOKEN_AND ? int16_t(left & right) : op == TOKEN_OR ? int16_t(left | right) : int16_t(left ^ right);
}

enum Relation : uint8_t { REL_EQ, REL_NE, REL_LT, REL_LE, REL_GT, REL_GE };

// Takes the relational operator at [p], whose first byte is "=", "<" or ">".
// "<" and ">" may have blanks before their second character; "=<", "=>" and
// "><" are not operators: their second character is left to start the right
// operand, where it fails.
static Relation take_relation(uint8_t*& p) {
  uint8_t first = *p++;
  if (first == '=') return REL_EQ;
  // One test a byte, where skip_blanks_at makes two.
  while (byte_classes.level[*p] == LEVEL_BLANK) p++;
  if (*p == '=') {
    p++;
    return first == '<' ? REL_LE : REL_GE;
  }
  if (first == '<' && *p == '>') {
    p++;
    return REL_NE;
  }
  return first == '<' ? REL_LT : REL_GT;
}

static bool holds(Relation relation, int16_t left, int16_t right) {
  switch (relation) {
    case REL_EQ: return left == right;
    case REL_NE: return left != right;
    case REL_LT: return left < right;
    case REL_LE: return left <= right;
    case REL_GT: return left > right;
    default: return left >= right;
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
    right.value = holds(relation, left.value, right.value) ? -1 : 0;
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

// The whole evaluator from its first operand, read by the caller. The
// operand may also stand for a sum worked out before the call, when the
// operator after it is of the sum's level or lower: the levels go on from it
// as they would from the sum.
static Parsed eval_expression_from(Operand first) {
  Operand last = eval_logic(first);
  return {last.next, last.value};
}

// A variable or a constant at [p]: its value, and the cursor past it; false
// for any other operand.
static inline bool simple_operand_at(uint8_t*& p, int16_t& value) {
  uint8_t c = *p;
  OperandKind kind = byte_classes.operand[c];
  if (kind == OPERAND_GLOBAL) {
    value = global_named(c);
    p += 1;
  } else if (kind == OPERAND_CONSTANT) {
    value = int16_t(read_u16(p + 1));
    p += 3;
  } else if (kind == OPERAND_LOCAL) {
    value = local_named(c);
    p += 1;
  } else {
    return false;
  }
  return true;
}

// A condition whose left side, [left], is read and ends at [after]; [p] is
// where the condition starts.
static inline Parsed relation_after(uint8_t* p, uint8_t* after, int16_t left) {
  if (byte_classes.level[*after] == LEVEL_RELATION) {
    uint8_t* right = after;
    Relation relation = take_relation(right);
    int16_t value;
    if (simple_operand_at(right, value)) {
      uint8_t* end = skip_blanks_at(right);
      if (byte_classes.level[*end] == LEVEL_NONE) return {end, int16_t(holds(relation, left, value) ? -1 : 0)};
    }
  }
  return eval_expression_at(p);
}

// The left side may also be an element of @ ("IF @(I)=0"), read as the
// evaluator reads it; a failed one ends the condition where the evaluator's
// would.
Parsed eval_condition_at(uint8_t* p) {
  p = skip_blanks_at(p);
  uint8_t* after = p;
  int16_t left;
  if (simple_operand_at(after, left)) return relation_after(p, after, left);
  if (*p != '@') return eval_expression_at(p);
  ArrayRef ref = parse_array_ref_at(p + 1);
  if (ref.element == nullptr) return {ref.next, -1};
  return relation_after(p, ref.next, load_value(ref.element));
}

// A sum whose right operand, [right], a "*" or "/" follows: the term is
// finished first, as the levels finish it.
static Parsed __attribute__((noinline)) sum_from(int16_t left, uint8_t op, Operand right) {
  right = eval_term(right);
  right.value = sum_of(left, op, right.value);
  Operand last = eval_logic(right);
  return {last.next, last.value};
}

// A sum that ends on "and", "or" or "xor" ([left], at its operator): when
// a variable or constant ends the expression after it ("S+J AND 4095"), the
// leaf finishes it; otherwise the levels go on from the sum.
static inline Parsed logic_tail(Operand left) {
  uint8_t op = *left.next;
  uint8_t* right = left.next + 1;
  // One test a byte, where skip_blanks_at makes two.
  while (byte_classes.operand[*right] == OPERAND_BLANK) right++;
  int16_t value;
  if (simple_operand_at(right, value)) {
    Operand last = followed(right, value);
    if (last.level == LEVEL_NONE) return {last.next, logic_of(left.value, op, value)};
  }
  return eval_expression_from(left);
}

// [left] [op] and the variable or constant [right], whose value it holds,
// when a "*" or "/" follows it: one product or quotient of two variables or
// constants ("A+I*3") is finished here, a division by 0 being left to the
// levels, which report it. Apart from eval_assigned_at, so that the
// commonest sums there take no registers that must be saved.
static Parsed __attribute__((noinline)) sum_with_term(int16_t left, uint8_t op, Operand right) {
  uint8_t term_op = *right.next;
  uint8_t* factor = right.next + 1;
  int16_t by;
  if (!simple_operand_at(factor, by) || (term_op == '/' && by == 0)) return sum_from(left, op, right);
  right = followed(factor, term_op == '*' ? wrap(uint32_t(int32_t(right.value) * int32_t(by)))
                                          : wrap(uint32_t(int32_t(right.value) / int32_t(by))));
  if (right.level == LEVEL_TERM) return sum_from(left, op, right);
  right.value = sum_of(left, op, right.value);
  if (right.level == LEVEL_NONE) return {right.next, right.value};
  if (right.level == LEVEL_LOGIC) return logic_tail(right);
  return eval_expression_from(right);
}

// A leaf for the first sum, before the evaluator's entry; what follows it
// goes on in the levels from what is read, so nothing is read twice.
Parsed eval_assigned_at(uint8_t* p) {
  int16_t left;
  if (!simple_operand_at(p, left)) return expression_at(p);
  OperatorLevel level = byte_classes.level[*p];
  if (level == LEVEL_NONE) return {p, left};
  if (level == LEVEL_SUM) {
    uint8_t* right = p + 1;
    int16_t value;
    if (simple_operand_at(right, value)) {
      Operand sum = followed(right, value);
      if (sum.level == LEVEL_TERM) return sum_with_term(left, *p, sum);
      sum.value = sum_of(left, *p, value);
      if (sum.level == LEVEL_NONE) return {sum.next, sum.value};
      if (sum.level == LEVEL_LOGIC) return logic_tail(sum);
      return eval_expression_from(sum);
    }
  }
  return eval_expression_from(followed(p, left));
}

int16_t eval_expression() {
  Parsed parsed = expression_at(exec_pointer);
  exec_pointer = parsed.next;
  return stop_requested ? -1 : parsed.value;
}

static Parsed failed(uint8_t* p, ErrorCode error) {
  report_error(error);
  return {p, -1};
}

// The expression after "(" at [p], and the ")" that must close it; "]"
// closes only an index.
static Parsed parenthesis_at(uint8_t* p) {
  Parsed inner = expression_at(p);
  if (stop_requested) return inner;
  if (*inner.next != ')') return failed(inner.next, ERROR_SYNTAX);
  return {inner.next + 1, inner.value};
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
  p = skip_blanks_at(p);
  if (*p != '(' && *p != '[') {
    report_error(ERROR_SYNTAX);
    return {p, nullptr};
  }
  // An index that is a variable or a constant closed at once ("@(I)"), the
  // commonest of all, is read here, with no test for a failure it cannot have.
  uint8_t* after = p + 1;
  int16_t value;
  if (simple_operand_at(after, value) && (*after == ')' || *after == ']')) {
    uint8_t* element = array_element(value);
    return {element == nullptr ? after : after + 1, element};
  }
  Parsed index = eval_expression_at(p + 1);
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

void randomize_statement() {
  int16_t value = eval_expression();
  if (stop_requested) return;
  seed_random(uint32_t(int32_t(value)));  // sign-extended: -1 seeds 0xFFFFFFFF
}
