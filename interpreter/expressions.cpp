// Each infix level evaluates its first operand at the next level up, then
// takes its own operators from the text for as long as they come. Every
// operation wraps modulo 65536, done in unsigned arithmetic so that no
// overflow is undefined.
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

static int16_t eval_relation();
static int16_t eval_sum();
static int16_t eval_term();
static int16_t eval_factor();

static int16_t wrap(uint32_t value) { return int16_t(uint16_t(value)); }

int16_t eval_expression() {
  int16_t value = eval_relation();
  if (stop_requested) return -1;
  for (;;) {
    skip_blanks();
    uint8_t op = *exec_pointer;
    if (op != TOKEN_AND && op != TOKEN_OR && op != TOKEN_XOR) return value;
    exec_pointer++;
    int16_t right = eval_relation();
    if (stop_requested) return -1;
    if (op == TOKEN_AND)
      value = int16_t(value & right);
    else if (op == TOKEN_OR)
      value = int16_t(value | right);
    else
      value = int16_t(value ^ right);
  }
}

enum Relation { REL_NONE, REL_EQ, REL_NE, REL_LT, REL_LE, REL_GT, REL_GE };

// Takes a relational operator at exec_pointer. "<" and ">" may have blanks
// before their second character; "=<", "=>" and "><" are not operators.
static Relation take_relation() {
  switch (*exec_pointer) {
    case '=': exec_pointer++; return REL_EQ;
    case '<':
      exec_pointer++;
      skip_blanks();
      if (*exec_pointer == '=') { exec_pointer++; return REL_LE; }
      if (*exec_pointer == '>') { exec_pointer++; return REL_NE; }
      return REL_LT;
    case '>':
      exec_pointer++;
      skip_blanks();
      if (*exec_pointer == '=') { exec_pointer++; return REL_GE; }
      return REL_GT;
    default: return REL_NONE;
  }
}

static bool compare(Relation relation, int16_t left, int16_t right) {
  switch (relation) {
    case REL_EQ: return left == right;
    case REL_NE: return left != right;
    case REL_LT: return left < right;
    case REL_LE: return left <= right;
    case REL_GT: return left > right;
    default: return left >= right;
  }
}

static int16_t eval_relation() {
  int16_t value = eval_sum();
  if (stop_requested) return -1;
  for (;;) {
    skip_blanks();
    Relation relation = take_relation();
    if (relation == REL_NONE) return value;
    int16_t right = eval_sum();
    if (stop_requested) return -1;
    value = compare(relation, value, right) ? -1 : 0;
  }
}

static int16_t eval_sum() {
  int16_t value = eval_term();
  if (stop_requested) return -1;
  for (;;) {
    skip_blanks();
    uint8_t op = *exec_pointer;
    if (op != '+' && op != '-') return value;
    exec_pointer++;
    int16_t right = eval_term();
    if (stop_requested) return -1;
    value = op == '+' ? wrap(uint32_t(uint16_t(value)) + uint16_t(right))
                      : wrap(uint32_t(uint16_t(value)) - uint16_t(right));
  }
}

static int16_t eval_term() {
  int16_t value = eval_factor();
  if (stop_requested) return -1;
  for (;;) {
    skip_blanks();
    uint8_t op = *exec_pointer;
    if (op != '*' && op != '/') return value;
    exec_pointer++;
    int16_t right = eval_factor();
    if (stop_requested) return -1;
    if (op == '*') {
      value = wrap(uint32_t(int32_t(value) * int32_t(right)));
    } else {
      if (right == 0) {
        report_error(ERROR_DIVIDE_BY_ZERO);
        return -1;
      }
      // Widened to 32 bits, -32768 / -1 is 32768, which wraps back to -32768.
      value = wrap(uint32_t(int32_t(value) / int32_t(right)));
    }
  }
}

static int16_t syntax_error() {
  report_error(ERROR_SYNTAX);
  return -1;
}

static int16_t eval_random() {
  int16_t range = eval_factor();
  if (stop_requested) return -1;
  // The remainder of a division by 0 has no value; fail as "/" does.
  if (range == 0) {
    report_error(ERROR_DIVIDE_BY_ZERO);
    return -1;
  }
  return int16_t(draw_random() % range);
}

static int16_t eval_factor() {
  skip_blanks();
  uint8_t c = *exec_pointer++;
  if (c >= 'A' && c <= 'Z') return globals[c - 'A'];
  if (c >= 'a' && c <= 'z') return locals[c - 'a'];
  switch (c) {
    case TOKEN_DEC:
    case TOKEN_HEX: {
      int16_t value = int16_t(read_u16(exec_pointer));
      exec_pointer += 2;
      return value;
    }
    case '(': {
      int16_t value = eval_expression();
      if (stop_requested) return -1;
      skip_blanks();
      if (*exec_pointer != ')') return syntax_error();
      exec_pointer++;
      return value;
    }
    case '-': {
      int16_t value = eval_factor();
      if (stop_requested) return -1;
      return wrap(0u - uint16_t(value));  // -(-32768) is -32768
    }
    case '@': {
      uint8_t* element = parse_array_ref();
      if (element == nullptr) return -1;
      return load_value(element);
    }
    case TOKEN_NOT: {
      int16_t value = eval_factor();
      if (stop_requested) return -1;
      return int16_t(~value);
    }
    case TOKEN_SCAN: return int16_t(scan_keys());
    case TOKEN_WAIT: return int16_t(wait_key());
    case TOKEN_RND: return eval_random();
    case TOKEN_ABS: {
      int16_t value = eval_factor();
      if (stop_requested) return -1;
      return value < 0 ? wrap(0u - uint16_t(value)) : value;
    }
    case TOKEN_TICK: return int16_t(uint16_t(tick_count()));
    default:
      if (c >= TOKEN_SCAN_A && c <= TOKEN_SCAN_Y4) return int16_t(4 << (c - TOKEN_SCAN_A));
      exec_pointer--;
      return syntax_error();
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
