// The expression evaluator: four infix levels over prefix factors, signed
// 16-bit values read straight from the tokenized text.
// Also the variables, the random generator and RANDOMIZE.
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

// The condition of an IF at [p]: the same as eval_expression_at, and the
// commonest conditions, a relation between two variables or constants or
// an element of @ and one of them (" K<N ", "K<=8191", "@(I)=0"), without
// the levels, which save and restore registers on every call.
Parsed eval_condition_at(uint8_t* p);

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

// The value assigned at [p], past "=". Most are a sum or difference of two
// variables or constants ("K=K+1", "K=I+P"), which is worked out without
// the evaluator's entry, which saves and restores registers.
Parsed eval_assigned_at(uint8_t* p);

// With [p] just past "@": the location of the element named by the
// bracketed index, or nullptr after a reported failure, and where it ends.
struct ArrayRef {
  uint8_t* next;     // the first byte not taken
  uint8_t* element;  // nullptr once stop_requested is set
};
ArrayRef parse_array_ref_at(uint8_t* p);

// Sets A to Z and the top-level a to z to 0, points locals at the top level
// and seeds the generator with 0, for a reset of the runtime.
void reset_variables();

// Advances the generator; returns 0..32767.
int16_t draw_random();
void seed_random(uint32_t seed);

void randomize_statement();
