// The expression evaluator: four infix levels over prefix factors, signed
// 16-bit values read straight from the tokenized text.
// Also the variables, the random generator and RANDOMIZE.
#pragma once
#include <cstdint>
#include <cstring>

// A to Z.
extern int16_t globals[26];
// a to z while no subroutine is active.
extern int16_t top_level_locals[26];
// The set that a to z name now: top_level_locals or a GOSUB frame's set.
extern int16_t* locals;
// State of the linear congruential generator.
extern uint32_t random_seed;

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
Parsed eval_expression_at(uint8_t* p);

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
