// RANDOMIZE, the statement of the random generator: it seeds what rnd draws
// (the generator itself is the evaluator's, beside rnd).
#pragma once

void randomize_statement();
