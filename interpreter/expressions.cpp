// The four infix levels (logic, relations, sums, terms) are one loop over a
// table of operator levels, so that an operand costs one call however deep
// the grammar is. Every operation wraps modulo 65536, done in unsigned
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
struct Parsed {
  uint8_t* next;  // the first byte not taken
  int16_t value;  // meaningless once stop_requested is set
};

static uint8_t* skip(uint8_t* p) {
  while (*p == ' ' || *p == '\t') p++;
  return p;
}

static Parsed expression_at(uint8_t* p);
static Parsed factor_at(uint8_t* p);

// Variables and constants make up most operands; they are read here without
// a call. Everything else goes to factor_at.
static inline Parsed operand_at(uint8_t* p) {
  p = skip(p);
  uint8_t c = *p;
  if (c >= 'A' && c <= 'Z') return {p + 1, globals[c - 'A']};
  if (c >= 'a' && c <= 'z') return {p + 1, locals[c - 'a']};
  if (c == TOKEN_DEC || c == TOKEN_HEX) return {p + 3, int16_t(read_u16(p + 1))};
  return factor_at(p);
}

static int16_t wrap(uint32_t value) { return int16_t(uint16_t(value)); }

// The binary operators and their levels, lowest first. One table drives the
// four infix levels: an operand is parsed once, and each operator after it is
// taken by the level it belongs to, left to right within a level.
enum Level : uint8_t { LEVEL_NONE, LEVEL_LOGIC, LEVEL_RELATION, LEVEL_SUM, LEVEL_TERM };

struct OperatorLevels {
  uint8_t level[256];
  constexpr void set(char byte, Level of) { level[uint8_t(byte)] = of; }
  constexpr OperatorLevels() : level() {
    level[TOKEN_AND] = level[TOKEN_OR] = level[TOKEN_XOR] = LEVEL_LOGIC;
    set('=', LEVEL_RELATION);
    set('<', LEVEL_RELATION);
    set('>', LEVEL_RELATION);
    set('+', LEVEL_SUM);
    set('-', LEVEL_SUM);
    set('*', LEVEL_TERM);
    set('/', LEVEL_TERM);
  }
};
constexpr OperatorLevels operator_levels;

// The relational operators, kept in the operator slots beside the bytes of
// the other operators; none of these values is an operator byte.
enum Relation : uint8_t { REL_EQ = 0x10, REL_NE, REL_LT, REL_LE, REL_GT, REL_GE };

// Takes the operator at [p] and returns its code. "<" and ">" may
// have blanks before their second character; "=<", "=>" and "><" are not
// operators: their second character is left to start the right operand,
// where it fails.
static uint8_t take_operator(uint8_t*& p) {
  uint8_t first = *p++;
  if (first != '<' && first != '>') return first == '=' ? uint8_t(REL_EQ) : first;
  p = skip(p);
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

// Combines two values; only "/" can fail.
static int16_t apply(uint8_t op, int16_t left, int16_t right) {
  switch (op) {
    case '+': return wrap(uint32_t(uint16_t(left)) + uint16_t(right));
    case '-': return wrap(uint32_t(uint16_t(left)) - uint16_t(right));
    case '*': return wrap(uint32_t(int32_t(left) * int32_t(right)));
    case '/':
      if (right == 0) {
        report_error(ERROR_DIVIDE_BY_ZERO);
        return -1;
      }
      // Widened to 32 bits, -32768 / -1 is 32768, which wraps back to -32768.
      return wrap(uint32_t(int32_t(left) / int32_t(right)));
    case TOKEN_AND: return int16_t(left & right);
    case TOKEN_OR: return int16_t(left | right);
    case TOKEN_XOR: return int16_t(left ^ right);
    case REL_EQ: return left == right ? -1 : 0;
    case REL_NE: return left != right ? -1 : 0;
    case REL_LT: return left < right ? -1 : 0;
    case REL_LE: return left <= right ? -1 : 0;
    case REL_GT: return left > right ? -1 : 0;
    default: return left >= right ? -1 : 0;
  }
}

// Operands and the operators between them are kept on a small stack whose
// levels only rise, so it never holds more than one operator per level. An
// operator is applied as soon as one of the same or a lower level follows
// it: exactly the order in which nested levels, each looping left to right,
// would apply them, and so the same first failure.
static Parsed expression_at(uint8_t* p) {
  int16_t values[LEVEL_TERM + 1];
  uint8_t operators[LEVEL_TERM];
  uint8_t levels[LEVEL_TERM];
  int pending = 0;
  Parsed operand = operand_at(p);
  if (stop_requested) return {operand.next, -1};
  values[0] = operand.value;
  p = operand.next;
  for (;;) {
    p = skip(p);
    uint8_t level = operator_levels.level[*p];
    while (pending > 0 && levels[pending - 1] >= level) {
      pending--;
      values[pending] = apply(operators[pending], values[pending], values[pending + 1]);
      if (stop_requested) return {p, -1};
    }
    if (level == LEVEL_NONE) return {p, values[0]};
    operators[pending] = take_operator(p);
    levels[pending] = level;
    operand = operand_at(p);
    if (stop_requested) return {operand.next, -1};
    values[++pending] = operand.value;
    p = operand.next;
  }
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

// A prefix operator's operand: one factor.
static Parsed prefix_operand(uint8_t* p) { return factor_at(p); }

static Parsed factor_at(uint8_t* p) {
  p = skip(p);
  uint8_t c = *p++;
  if (c >= 'A' && c <= 'Z') return {p, globals[c - 'A']};
  if (c >= 'a' && c <= 'z') return {p, locals[c - 'a']};
  switch (c) {
    case TOKEN_DEC:
    case TOKEN_HEX: return {p + 2, int16_t(read_u16(p))};
    case '(': {
      Parsed inner = expression_at(p);
      if (stop_requested) return inner;
      p = skip(inner.next);
      if (*p != ')') return failed(p, ERROR_SYNTAX);  // "]" closes only an index
      return {p + 1, inner.value};
    }
    case '-': {
      Parsed operand = prefix_operand(p);
      return {operand.next, wrap(0u - uint16_t(operand.value))};  // -(-32768) is -32768
    }
    case TOKEN_NOT: {
      Parsed operand = prefix_operand(p);
      return {operand.next, int16_t(~operand.value)};
    }
    case TOKEN_ABS: {
      Parsed operand = prefix_operand(p);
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
