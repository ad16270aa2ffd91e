// Values and errors of the evaluator: 16-bit wrap, division, comparisons,
// precedence, the array, the random generator.
#include "test_support.h"

namespace {

class Expressions : public InterpreterTest {};

struct ValueCase {
  const char* expression;
  int16_t value;
};

const ValueCase value_cases[] = {
    // Wrap-around and the edges of division and negation.
    {"32767 + 1", -32768},
    {"0x8000 - 1", 32767},
    {"300 * 300", 24464},
    {"0x8000 / -1", -32768},
    {"-0x8000", -32768},
    {"abs 0x8000", -32768},
    {"abs -5", 5},
    {"7 / -2", -3},
    {"-7 / 2", -3},
    // Comparisons chain left to right and are signed.
    {"1 < 2 < 3", -1},
    {"3 > 2 > 1", 0},
    {"1 < = 2", -1},
    {"1 <> 2", -1},
    {"2 >= 2", -1},
    {"0xFFFF < 0", -1},
    // The logical operators are bitwise, one level below comparisons.
    {"1 and 2", 0},
    {"not 0", -1},
    {"not -1", 0},
    {"1 or 2 xor 3", 0},
    {"1 = 1 and 2 = 2", -1},
    // Prefix operators take one factor.
    {"-2*3", -6},
    {"rnd 1 + 1", 1},
    {"(1 + 2) * 3", 9},
    {"scan_y4", 2048},
    {"scan_a or scan_b", 12},
    {"scan", 0},
};

TEST_F(Expressions, ComputeSixteenBitValues) {
  for (const ValueCase& c : value_cases) {
    std::string output;
    EXPECT_EQ(evaluate(c.expression, &output), c.value) << c.expression;
    EXPECT_EQ(output, "") << c.expression;
  }
}

const char* const syntax_errors[] = {"1 =< 2", "+1", "", "chr 65", "(1]", "@1", "@(1", "@(A", "@[b 1]", "(1", "1 => 2"};

TEST_F(Expressions, ReportOneSyntaxError) {
  for (const char* expression : syntax_errors) {
    std::string output;
    evaluate(expression, &output);
    EXPECT_TRUE(stop_requested) << expression;
    EXPECT_EQ(output, "Syntax Error in 0\a\n") << expression;
  }
}

TEST_F(Expressions, FailOnceAndStop) {
  std::string output;
  for (const char* expression : {"1 / 0", "(1/0*2)", "rnd 0", "1 + 1/0 + @(-1)"}) {
    evaluate(expression, &output);
    EXPECT_EQ(output, "Divide by 0 in 0\a\n") << expression;
  }
  globals[1] = int16_t(array_capacity());
  for (const char* expression : {"@(-1)", "@(32767)", "@[B]", "@(B )", "@(0xFFFF)", "@(B+0)", "@(B-1+2)", "@(0-1]",
                                 "@(32767+1)"}) {
    evaluate(expression, &output);
    EXPECT_EQ(output, "Out of Array Subscription in 0\a\n") << expression;
  }
}

// Indexes of every kind, closed at once or after blanks, with either closer;
// a neighbour ("@(A+1)") is read apart from the rest, and wraps as they do.
TEST_F(Expressions, ReadTheArrayWithEitherBracket) {
  store_value(array_element(1), 77);
  globals[0] = 1;
  top_level_locals[1] = 1;
  for (const char* text : {"@(1]", "@[1)", "@(A)", "@[b]", "@(0x1)", "@( 1 )", "@(A )", "@(b*1)", "@(@(1)-76)",
                           "@(A+0]", "@[2-b)", "@(0+A)", "@(A+b-1)", "@(A +0)", "@(A+ 0)", "@(0x8000-32767)"})
    EXPECT_EQ(evaluate(text), 77) << text;
}

TEST_F(Expressions, DrawTheKnownSequence) {
  seed_random(0);
  for (int expected : {38, 7719, 21238, 2437, 8855}) EXPECT_EQ(draw_random(), expected);
  type("randomize 1");
  for (int expected : {41, 18467, 6334}) EXPECT_EQ(evaluate("rnd 32767"), expected);
  type("randomize -1");
  EXPECT_EQ(random_seed, 0xFFFFFFFFu);
  seed_random(0);
  EXPECT_EQ(evaluate("rnd 100"), 38);
  for (int i = 0; i < 50; i++) {
    int16_t value = evaluate("rnd -5");
    EXPECT_TRUE(value >= 0 && value <= 4) << value;
  }
}

// [reader] reads the tokenized [text] as the whole evaluator does: the same
// failure, or the same value and end.
void expect_same_reading(Parsed (*reader)(uint8_t*), const std::string& text) {
  ASSERT_TRUE(tokenize_line(line_buffer, text.c_str())) << text;
  ::testing::internal::CaptureStdout();
  stop_requested = false;
  Parsed expected = eval_full_expression_at(line_buffer);
  bool expected_stop = stop_requested;
  stop_requested = false;
  Parsed read = reader(line_buffer);
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(stop_requested, expected_stop) << text;
  if (!expected_stop) {
    EXPECT_EQ(read.value, expected.value) << text;
    EXPECT_EQ(read.next, expected.next) << text;
  }
  stop_requested = false;
}

// IF reads its commonest conditions, a relation between two variables or
// constants or an element of @ or a prefixed operand and one of them, and a
// second such relation after "and", "or" or "xor", without the levels, which
// go on from what is read at anything else; both readings must agree on
// every value, every relation and every spelling, fail alike and leave the
// cursor at the same byte.
TEST_F(Expressions, ConditionsReadAsTheEvaluatorReadsThem) {
  const char* relations[] = {"=", "<>", "<", "<=", ">", ">=", "< =", "> =", "< >", "=<", "><"};
  const char* operands[] = {"A",    "b",    "0",     "1",     "32767",    "0x8000",  "0xFFFF", "@(1)",
                            "@[b]", "@(-1)", "-A",  "abs b", "not 0xFFFF", "abs -b", "(1)",    "@(b+1)"};
  const char* afters[] = {"",          " then",          " and 1",       " and b<2 then", " or A = 1",
                          " xor 1<b",  " and 1<2+1",     " and @(1)<5",  " or b",         " and\t b", "+1",
                          "*2 then",   " and -A<>b",     " and 1<2 and 3", " < 1",        "/0"};
  globals[0] = -32768;
  top_level_locals[1] = 1;
  store_value(array_element(1), 5);
  store_value(array_element(2), -7);
  for (const char* relation : relations)
    for (const char* left : operands)
      for (const char* right : operands)
        for (const char* after : afters) {
          std::string text = std::string(" ") + left + relation + right + after;
          expect_same_reading(eval_condition_at, text);
        }
  for (const char* left : operands)
    for (const char* after : afters) expect_same_reading(eval_condition_at, std::string(" ") + left + after);
  stop_requested = false;
}

// An assigned value starting with a sum of two variables or constants is
// read before the levels, which then go on from it; both readings must agree
// on the value and the end, whatever follows the sum, and fail alike.
TEST_F(Expressions, AssignedValuesReadAsTheEvaluatorReadsThem) {
  const char* operands[] = {"A", "b", "1", "0", "32767", "0x8000", "(2)", "@(1)", "-b", "@(b-6)"};
  const char* afters[] = {"",      ":",      " ",         " then",      "*3",           "/0",      " * 3 + 1",
                          "+A",    "-1-1",   "<2",        " = A",       " and 5",       " or b ",  " xor (1)",
                          " and 5 or 1",     " and",      "*3 and 255", "*3*2",         "/b-1",    "*(1)",
                          "*@(1)", "/0 and 1", "*",       "+",          ")",            "*2/3+b-1", "/b*2+1 and 3",
                          "*b*b*b", "+b+b-b*2", "-1 and 3", "*2<9",     "+@(1)*2",      "*-b",
                          " and  5", "*3 and\t255", " and \t(1)", " and5"};
  globals[0] = -32768;
  top_level_locals[1] = 7;
  store_value(array_element(1), 9);
  for (const char* left : operands)
    for (const char* op : {"+", "-", "*", "/", " +", ""})
      for (const char* right : operands)
        for (const char* after : afters) {
          std::string text = std::string(left) + op + (*op != 0 ? right : "") + after;
          expect_same_reading(eval_assigned_at, text);
        }
  stop_requested = false;
}

// What the whole evaluator makes of the tokenized [text]: the value, where
// it ends (an offset into the line) and the byte there, whether it failed,
// and what it printed.
struct Reading {
  int16_t value;
  long end;
  uint8_t ending;
  bool stop;
  std::string printed;
};
Reading full_reading(const std::string& text) {
  EXPECT_TRUE(tokenize_line(line_buffer, text.c_str())) << text;
  ::testing::internal::CaptureStdout();
  stop_requested = false;
  Parsed parsed = eval_full_expression_at(line_buffer);
  Reading reading{parsed.value, parsed.next - line_buffer, *parsed.next, stop_requested, ""};
  reading.printed = ::testing::internal::GetCapturedStdout();
  stop_requested = false;
  return reading;
}

// A bracket reads a variable or constant, or a sum or difference of two,
// without the levels, which go on from what is read at anything else: the
// bracket must fail as the levels fail on what is inside it, or give their
// value and end just past its ")".
TEST_F(Expressions, BracketsReadAsTheLevelsReadTheirInside) {
  const char* operands[] = {"A", "b", "0", "32767", "0x8000", "(2)", "@(1)", "-b"};
  const char* afters[] = {"",      " ",  "+1",     "-A",     "*3",    "/0",       "/b",  " and 5",
                          "<2",    " = A", "+b*2", "-1 or 1", "+",    "*",        " +\t1 ", "*2+A*b",
                          " xor (1)", "]"};
  globals[0] = -32768;
  top_level_locals[1] = 7;
  store_value(array_element(1), 9);
  for (const char* left : operands)
    for (const char* op : {"+", "-", "*", "/", " -", ""})
      for (const char* right : operands)
        for (const char* after : afters) {
          std::string inside = std::string(left) + op + (*op != 0 ? right : "") + after;
          Reading unbracketed = full_reading(inside + ")");
          Reading bracketed = full_reading("(" + inside + ")*1");
          bool closed = !unbracketed.stop && unbracketed.ending == ')';
          if (unbracketed.stop) {
            EXPECT_EQ(bracketed.printed, unbracketed.printed) << inside;
          } else if (!closed) {
            EXPECT_EQ(bracketed.printed, "Syntax Error in 0\a\n") << inside;
          } else {
            EXPECT_EQ(bracketed.value, unbracketed.value) << inside;
            EXPECT_EQ(bracketed.end, unbracketed.end + 6) << inside;  // "(", ")", "*" and a constant's three bytes
          }
          EXPECT_EQ(bracketed.stop, !closed) << inside;
        }
}

}  // namespace
