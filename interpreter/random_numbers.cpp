// RANDOMIZE n starts the generator's formula from n.
#include "interpreter/random_numbers.h"

#include <cstdint>

#include "interpreter/expressions.h"
#include "interpreter/interpreter_state.h"

void randomize_statement() {
  int16_t value = eval_expression();
  if (stop_requested) return;
  seed_random(uint32_t(int32_t(value)));  // sign-extended: -1 seeds 0xFFFFFFFF
}
