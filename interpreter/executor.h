// The statement loop: runs tokenized statements in place, from the typed
// line in line_buffer or from the stored program, tests the break button
// before every statement and returns as soon as a stop is requested.
#pragma once
#include <cstdint>

#include "interpreter/interpreter_state.h"
#include "interpreter/line_format.h"

// Runs statements until the typed line ends or a stop is requested.
void exec_statements();
