// The expression evaluator: four infix levels over prefix factors, signed
// 16-bit values read straight from the tokenized text.
// Also the variables and the random generator.
#pragma once
#include <cstdint>
#include <cstring>

#include "interpreter/line_format.h"

// A to Z.
extern int16_t globals[26];
// a to z while no subroutine is active.
extern int16_t top_level_locals[26];
// The set that a to z name now: top_level_locals or a GOSUB frame's set.
extern int16_t* locals;
// State of the linear congruential generator.
extern uint32_t random_seed;

// The global that the letter [c] names, and the local that [c] names now.
// Indexed in unsigned arithmetic, so that the letter's offset folds into
// the address instead of costing a subtraction and a sign extension.
inline int16_t& global_named(uint8_t c) { return globals[size_t(c) - 'A']; }
inline int16_t& local_named(uint8_t c) { return locals[size_t(c) - 'a']; }

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "the array @ is a view of little-endian bytes in the program area");

// Variables and array elements are reached through byte locations, since an
// array element may start at an odd address.
inline int16_t load_value(const uint8_t* location) {
  int16_t value;
  std::memcpy(&value, location, sizeof value);
  return value;
}
inline void store_value(uint8_t* location, int16_t value) {
  std::memcpy(location, &value, sizeof value);
}
inline uint8_t* variable_location(int16_t* variable) { return reinterpret_cast<uint8_t*>(variable); }

// Evaluates one expression at exec_pointer. On failure a message is out,
// stop_requested is set and the result, -1, must not be used.
int16_t eval_expression();

// The same on a cursor of the caller's, for the statement loop, which keeps
// its position in a register: the expression at [p], and where it ends.
struct Parsed {
  uint8_t* next;  // the first byte not taken
  int16_t value;  // meaningless once stop_requested is set
};
inline Parsed eval_expression_at(uint8_t* p);

// The whole evaluator, for an expression that is more than one operand.
Parsed eval_full_expression_at(uint8_t* p);

// What a byte at the start of an operand is. Variables and constants make up
// most operands and are read where they stand, without a call.
enum OperandKind : uint8_t {
  OPERAND_OTHER,  // read by factor_at
  OPERAND_GLOBAL,
  OPERAND_LOCAL,
  OPERAND_CONSTANT,
  OPERAND_PARENTHESIS,  // "(": one call, straight to the inner expression
  OPERAND_BLANK,
  OPERAND_ARRAY,   // "@": one call, which reads an index of one operand itself
  OPERAND_PREFIX,  // "-", "not" or "abs": one call, the same for its operand
};

// The four infix levels, lowest first. A byte that is no infix operator has
// level 0, lower than every level, so the expression ends on it. Blanks and
// tabs have classes of their own in both tables, so that skipping them costs
// nothing beyond the lookup that classifies the byte after them.
enum OperatorLevel : uint8_t { LEVEL_NONE, LEVEL_LOGIC, LEVEL_RELATION, LEVEL_SUM, LEVEL_TERM, LEVEL_BLANK };

struct ByteClasses {
  OperandKind operand[256];
  OperatorLevel level[256];
  constexpr ByteClasses() : operand(), level() {
    for (int c = 'A'; c <= 'Z'; c++) operand[c] = OPERAND_GLOBAL;
    for (int c = 'a'; c <= 'z'; c++) operand[c] = OPERAND_LOCAL;
    operand[TOKEN_DEC] = operand[TOKEN_HEX] = OPERAND_CONSTANT;
    operand[uint8_t('(')] = OPERAND_PARENTHESIS;
    operand[uint8_t(' ')] = operand[uint8_t('\t')] = OPERAND_BLANK;
    operand[uint8_t('@')] = OPERAND_ARRAY;
    operand[uint8_t('-')] = operand[TOKEN_NOT] = operand[TOKEN_ABS] = OPERAND_PREFIX;
    level[uint8_t(' ')] = level[uint8_t('\t')] = LEVEL_BLANK;
    level[TOKEN_AND] = level[TOKEN_OR] = level[TOKEN_XOR] = LEVEL_LOGIC;
    level[uint8_t('=')] = level[uint8_t('<')] = level[uint8_t('>')] = LEVEL_RELATION;
    level[uint8_t('+')] = level[uint8_t('-')] = LEVEL_SUM;
    level[uint8_t('*')] = level[uint8_t('/')] = LEVEL_TERM;
  }
};
inline constexpr ByteClasses byte_classes;

// A variable or a constant with nothing after it that could continue the
// expression (an index, a value assigned, a limit: the commonest expressions
// of all) is read here, in the caller, without a call. Anything else, a
// blank after the operand included, goes to the evaluator, which reads it
// from its start.
inline Parsed eval_expression_at(uint8_t* p) {
  uint8_t c = *p;
  switch (byte_classes.operand[c]) {
    case OPERAND_GLOBAL:
      if (byte_classes.level[p[1]] == LEVEL_NONE) return {p + 1, global_named(c)};
      break;
    case OPERAND_LOCAL:
      if (byte_classes.level[p[1]] == LEVEL_NONE) return {p + 1, local_named(c)};
      break;
    case OPERAND_CONSTANT:
      if (byte_classes.level[p[3]] == LEVEL_NONE) return {p + 3, int16_t(read_u16(p + 1))};
      break;
    default: break;
  }
  return eval_full_expression_at(p);
}

// ---------------------------------------------------------------------------
// The leaves: the commonest conditions and assigned values, worked out in
// the caller without the evaluator's entry, which saves and restores
// registers; anything longer goes on in one call from what they have read,
// so that nothing is read twice.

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

// The operand [value] whose text ends at [p], with the blanks after it
// stepped over and the level of the operator there read.
inline Operand operator_after(uint8_t* p, int16_t value) {
  OperatorLevel level = byte_classes.level[*p];
  while (level == LEVEL_BLANK) level = byte_classes.level[*++p];
  return {p, value, level};
}

// A variable or a constant at [p]: its value, and the cursor past it; false
// for any other operand.
inline bool simple_operand_at(uint8_t*& p, int16_t& value) {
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

// The operations. Every one wraps modulo 65536, done in unsigned arithmetic
// so that no overflow is undefined.
inline int16_t wrap(uint32_t value) { return int16_t(uint16_t(value)); }

// [left] [op] [right], [op] being "+" or "-".
inline int16_t sum_of(int16_t left, uint8_t op, int16_t right) {
  uint32_t a = uint16_t(left), b = uint16_t(right);
  return wrap(op == '+' ? a + b : a - b);
}

// [left] [op] [right], [op] being "and", "or" or "xor", bitwise.
inline int16_t logic_of(int16_t left, uint8_t op, int16_t right) {
  return op == TOKEN_AND ? int16_t(left & right) : op == TOKEN_OR ? int16_t(left | right) : int16_t(left ^ right);
}

enum Relation : uint8_t { REL_EQ, REL_NE, REL_LT, REL_LE, REL_GT, REL_GE };

// Takes the relational operator at [p], whose first byte is "=", "<" or ">".
// "<" and ">" may have blanks before their second character; "=<", "=>" and
// "><" are not operators: their second character is left to start the right
// operand, where it fails.
inline Relation take_relation(uint8_t*& p) {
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

// Whether [left] [relation] [right] is true, signed.
inline bool relation_holds(Relation relation, int16_t left, int16_t right) {
  // Tested in the order programs use them most, rather than through a
  // table of jumps.
  if (relation == REL_EQ) return left == right;
  if (relation == REL_LT) return left < right;
  if (relation == REL_NE) return left != right;
  if (relation == REL_GT) return left > right;
  if (relation == REL_LE) return left <= right;
  return left >= right;
}

// The whole evaluator from its first operand, read by the caller. The
// operand may also stand for a sum or a comparison worked out before the
// call, when the operator after it is of that level or lower: the levels go
// on from it as they would from the sum or the comparison.
Parsed eval_expression_from(Operand first);

// The rest of a condition after its first operand, [left] (failed, if its
// level is LEVEL_NONE and stop_requested is set): a relation between it and
// a variable or constant, or a sum or difference of them ("ABS D=R-K"), is
// worked out without the levels, which go on from the comparison at
// anything after it, and take over at anything else.
Parsed condition_after_operand(Operand left);

// The rest of a condition after its first relation, [first], whose value
// it holds, at the "and", "or" or "xor" after it: a second relation between
// two variables or constants ("S=9 AND C<4") is worked out without the
// levels, which go on from [first] otherwise.
Parsed condition_after_relation(Operand first);

// A condition whose first operand, [first], a variable or constant, is
// followed by "and", "or" or "xor": a bit tested with a variable or constant
// ("IF X AND 1") is worked out as in an assigned value.
Parsed condition_after_logic(Operand first);

// A condition at [p] whose first operand is no variable, constant or
// element of @: a prefixed one ("ABS D=R-K") goes on as above.
Parsed condition_after_other_operand(uint8_t* p);

// An assigned value at [p] whose first operand is no variable or constant:
// an element of @ ("V=@(I)") goes on in the levels from what is read.
Parsed assigned_after_other_operand(uint8_t* p);

// An assigned value read as far as [left], a variable or constant or a sum
// that ends at [p], on an operator that is no "*" or "/" after a sum:
// products and quotients of variables and constants, and sums and
// differences of them ("X=X*5+1", "Y=2*X*Y/16+Q", "X=A-B+P"), are worked
// out before the levels, which go on from what is read at anything else.
Parsed assigned_after_operand(uint8_t* p, int16_t left);

// [left] [op] and [right], read, when a "*" or "/" follows [right]
// ("A+I*3"): the term is finished first.
Parsed sum_with_term(int16_t left, uint8_t op, Operand right);

// With [p] just past "@": the location of the element named by the
// bracketed index, or nullptr after a reported failure, and where it ends.
struct ArrayRef {
  uint8_t* next;     // the first byte not taken
  uint8_t* element;  // nullptr once stop_requested is set
};
ArrayRef parse_array_ref_at(uint8_t* p);

// A sum that ends on "and", "or" or "xor" ([left], at its operator): when
// a variable or constant ends the expression after it ("S+J AND 4095"), the
// leaf finishes it; otherwise the levels go on from the sum, through
// [go_on]: the evaluator's own leaves name theirs.
template <Parsed (*go_on)(Operand) = eval_expression_from>
inline Parsed finish_logic_operation(Operand left) {
  uint8_t op = *left.next;
  uint8_t* right = left.next + 1;
  // Nearly every "and", "or" and "xor" has one blank after it, passed
  // without a turn of the loop; told to expect no further blank, the
  // compiler enters the loop at its test, without a jump.
  right += *right == ' ';
  while (__builtin_expect(byte_classes.operand[*right] == OPERAND_BLANK, 0)) right++;
  int16_t value;
  if (simple_operand_at(right, value)) {
    Operand last = operator_after(right, value);
    if (last.level == LEVEL_NONE) return {last.next, logic_of(left.value, op, value)};
  }
  return go_on(left);
}

// The condition of an IF at [p]: the same as eval_expression_at, and the
// commonest conditions, a relation between two variables or constants or
// an element of @ and one of them (" K<N ", "K<=8191", "@(I)=0"), without
// the levels.
inline __attribute__((always_inline)) Parsed eval_condition_at(uint8_t* p) {
  // An IF nearly always has one blank before its condition; any other
  // spacing goes to the evaluator, which steps over it.
  p += *p == ' ';
  uint8_t* after = p;
  int16_t left;
  if (!simple_operand_at(after, left)) {
    if (*p != '@') return condition_after_other_operand(p);
    // Read as the evaluator reads it; a failed one ends the condition
    // where the evaluator's would.
    ArrayRef ref = parse_array_ref_at(p + 1);
    if (ref.element == nullptr) return {ref.next, -1};
    after = ref.next;
    left = load_value(ref.element);
  }
  if (byte_classes.level[*after] == LEVEL_RELATION) {
    uint8_t* right = after;
    Relation relation = take_relation(right);
    int16_t value;
    if (simple_operand_at(right, value)) {
      Operand end = operator_after(right, 0);
      int16_t truth = relation_holds(relation, left, value) ? -1 : 0;
      if (end.level == LEVEL_NONE) return {end.next, truth};
      if (end.level == LEVEL_LOGIC) return condition_after_relation({end.next, truth, LEVEL_LOGIC});
    }
    return condition_after_operand(operator_after(after, left));
  }
  Operand first = operator_after(after, left);
  if (first.level == LEVEL_LOGIC) return condition_after_logic(first);
  return eval_expression_from(first);
}

// The value assigned at [p], past "=". Most are a sum or difference of two
// variables or constants ("K=K+1", "K=I+P"), which is worked out here.
inline __attribute__((always_inline)) Parsed eval_assigned_at(uint8_t* p) {
  int16_t left;
  uint8_t* start = p;
  if (!simple_operand_at(p, left)) return assigned_after_other_operand(start);
  OperatorLevel level = byte_classes.level[*p];
  if (level == LEVEL_NONE) return {p, left};
  if (level == LEVEL_SUM) {
    uint8_t* right = p + 1;
    int16_t value;
    if (simple_operand_at(right, value)) {
      Operand sum = operator_after(right, value);
      if (sum.level == LEVEL_TERM) return sum_with_term(left, *p, sum);
      sum.value = sum_of(left, *p, value);
      if (sum.level == LEVEL_NONE) return {sum.next, sum.value};
      if (sum.level == LEVEL_LOGIC) return finish_logic_operation(sum);
      return assigned_after_operand(sum.next, sum.value);
    }
  }
  return assigned_after_operand(p, left);
}

// Sets A to Z and the top-level a to z to 0, points locals at the top level
// and seeds the generator with 0, for a reset of the runtime.
void reset_variables();

// Advances the generator; returns 0..32767.
int16_t draw_random();
void seed_random(uint32_t seed);
