// Recursive descent over four infix levels (logic, relations, sums, terms)
// and the factor. Every operation wraps modulo 65536, done in unsigned
// arithmetic so that no overflow is undefined.
#include "interpreter/expressions.h"

#include "device/keypad.h"
#include "interpreter/command_loop.h"
#include "interpreter/executor.h"
#include "interpreter/line_format.h"
#include "interpreter/program_store.h"

int16_t globals[26];
int16_t top_level_locals[26];
int16_t* locals = top_level_locals;
uint32_t random_seed = 0;

// The evaluator parses through a cursor of its own, passed by value, so that
// it stays in a register; exec_pointer is written back when evaluation
// leaves for code that reads it.
static Parsed expression_at(uint8_t* p);
static Parsed factor_at(uint8_t* p);

// Variables and constants make up most operands; they are read here without
// a call. Everything else goes to factor_at.
static inline Parsed operand_at(uint8_t* p) {
  p = skip_blanks_at(p);
  uint8_t c = *p;
  if (c >= 'A' && c <= 'Z') return {p + 1, globals[c - 'A']};
  if (c >= 'a' && c <= 'z') return {p + 1, locals[c - 'a']};
  if (c == TOKEN_DEC || c == TOKEN_HEX) return {p + 3, int16_t(read_u16(p + 1))};
  return factor_at(p);
}

static int16_t wrap(uint32_t value) { return int16_t(uint16_t(value)); }

// The three inner levels are inlined into the outermost one, so that an
// expression costs one call however many levels it passes through. Each level
// returns with its cursor past the blanks after its last operand, on the byte
// the level below looks at for its own operators.
#define EVAL_LEVEL static inline __attribute__((always_inline)) Parsed

// "*" and "/".
EVAL_LEVEL eval_term(uint8_t* p) {
  Parsed left = operand_at(p);
  if (stop_requested) return left;
  int16_t value = left.value;
  p = skip_blanks_at(left.next);
  while (*p == '*' || *p == '/') {
    uint8_t op = *p;
    Parsed right = operand_at(p + 1);
    if (stop_requested) return right;
    if (op == '*') {
      value = wrap(uint32_t(int32_t(value) * int32_t(right.value)));
    } else if (right.value == 0) {
      report_error(ERROR_DIVIDE_BY_ZERO);
      return {right.next, -1};
    } else {
      // Widened to 32 bits, -32768 / -1 is 32768, which wraps back to -32768.
      value = wrap(uint32_t(int32_t(value) / int32_t(right.value)));
    }
    p = skip_blanks_at(right.next);
  }
  return {p, value};
}

// "+" and "-".
EVAL_LEVEL eval_sum(uint8_t* p) {
  Parsed left = eval_term(p);
  if (stop_requested) return left;
  int16_t value = left.value;
  p = left.next;
  while (*p == '+' || *p == '-') {
    uint8_t op = *p;
    Parsed right = eval_term(p + 1);
    if (stop_requested) return right;
    value = op == '+' ? wrap(uint32_t(uint16_t(value)) + uint16_t(right.value))
                      : wrap(uint32_t(uint16_t(value)) - uint16_t(right.value));
    p = right.next;
  }
  return {p, value};
}

enum Relation : uint8_t { REL_EQ, REL_NE, REL_LT, REL_LE, REL_GT, REL_GE };

// Takes the relational operator at [p], whose first byte is "=", "<" or ">".
// "<" and ">" may have blanks before their second character; "=<", "=>" and
// "><" are not operators: their second character is left to start the right
// operand, where it fails.
static Relation take_relation(uint8_t*& p) {
  uint8_t first = *p++;
  if (first == '=') return REL_EQ;
  p = skip_blanks_at(p);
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

// Comparisons, signed, chained left to right: true is -1.
EVAL_LEVEL eval_relation(uint8_t* p) {
  Parsed left = eval_sum(p);
  if (stop_requested) return left;
  int16_t value = left.value;
  p = left.next;
  while (*p == '=' || *p == '<' || *p == '>') {
    Relation relation = take_relation(p);
    Parsed right = eval_sum(p);
    if (stop_requested) return right;
    value = holds(relation, value, right.value) ? -1 : 0;
    p = right.next;
  }
  return {p, value};
}

// "and", "or" and "xor", bitwise, all on the lowest level.
static Parsed expression_at(uint8_t* p) {
  Parsed left = eval_relation(p);
  if (stop_requested) return left;
  int16_t value = left.value;
  p = left.next;
  while (*p == TOKEN_AND || *p == TOKEN_OR || *p == TOKEN_XOR) {
    uint8_t op = *p;
    Parsed right = eval_relation(p + 1);
    if (stop_requested) return right;
    value = op == TOKEN_AND ? int16_t(value & right.value)
          : op == TOKEN_OR  ? int16_t(value | right.value)
                            : int16_t(value ^ right.value);
    p = right.next;
  }
  return {p, value};
}

Parsed eval_expression_at(uint8_t* p) { return expression_at(p); }

int16_t eval_expression() {
  Parsed parsed = expression_at(exec_pointer);
  exec_pointer = parsed.next;
  return stop_requested ? -1 : parsed.value;
}

static Parsed failed(uint8_t* p, ErrorCode error) {
  report_error(error);
  return {p, -1};
}

// A prefix operator's operand: one factor.
static Parsed prefix_operand(uint8_t* p) { return factor_at(p); }

static Parsed factor_at(uint8_t* p) {
  p = skip_blanks_at(p);
  uint8_t c = *p++;
  if (c >= 'A' && c <= 'Z') return {p, globals[c - 'A']};
  if (c >= 'a' && c <= 'z') return {p, locals[c - 'a']};
  switch (c) {
    case TOKEN_DEC:
    case TOKEN_HEX: return {p + 2, int16_t(read_u16(p))};
    case '(': {
      Parsed inner = expression_at(p);
      if (stop_requested) return inner;
      p = skip_blanks_at(inner.next);
      if (*p != ')') return failed(p, ERROR_SYNTAX);  // "]" closes only an index
      return {p + 1, inner.value};
    }
    case '-': {
      Parsed operand = prefix_operand(p);
      if (stop_requested) return operand;
      return {operand.next, wrap(0u - uint16_t(operand.value))};  // -(-32768) is -32768
    }
    case TOKEN_NOT: {
      Parsed operand = prefix_operand(p);
      if (stop_requested) return operand;
      return {operand.next, int16_t(~operand.value)};
    }
    case TOKEN_ABS: {
      Parsed operand = prefix_operand(p);
      if (stop_requested) return operand;
      int16_t v = operand.value;
      return {operand.next, v < 0 ? wrap(0u - uint16_t(v)) : v};
    }
    case TOKEN_RND: {
      Parsed operand = prefix_operand(p);
      if (stop_requested) return operand;
      // The remainder of a division by 0 has no value; fail as "/" does.
      if (operand.value == 0) return failed(operand.next, ERROR_DIVIDE_BY_ZERO);
      return {operand.next, int16_t(draw_random() % operand.value)};
    }
    case '@': {
      exec_pointer = p;
      uint8_t* element = parse_array_ref();
      if (element == nullptr) return {exec_pointer, -1};
      return {exec_pointer, load_value(element)};
    }
    case TOKEN_SCAN: return {p, int16_t(scan_keys())};
    case TOKEN_WAIT: return {p, int16_t(wait_key())};
    case TOKEN_TICK: return {p, int16_t(uint16_t(tick_count()))};
    default:
      if (c >= TOKEN_SCAN_A && c <= TOKEN_SCAN_Y4) return {p, int16_t(4 << (c - TOKEN_SCAN_A))};
      return failed(p - 1, ERROR_SYNTAX);
  }
}

uint8_t* parse_array_ref() {
  skip_blanks();
  if (*exec_pointer != '(' && *exec_pointer != '[') {
    report_error(ERROR_SYNTAX);
    return nullptr;
  }
  exec_pointer++;
  int16_t index = eval_expression();
  if (stop_requested) return nullptr;
  uint8_t* element = array_element(index);
  if (element == nullptr) return nullptr;
  skip_blanks();
  // Either closer ends either opener.
  if (*exec_pointer != ')' && *exec_pointer != ']') {
    report_error(ERROR_SYNTAX);
    return nullptr;
  }
  exec_pointer++;
  return element;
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
