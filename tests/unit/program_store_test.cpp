// Layout of the program area, edits that move the tail, and the array view.
#include "test_support.h"

namespace {

class ProgramStore : public InterpreterTest {
 protected:
  // Line numbers in stored order.
  std::vector<int> stored_numbers() {
    std::vector<int> numbers;
    for (uint8_t* line = program_area; read_u16(line) != 0; line = next_line(line))
      numbers.push_back(read_u16(line));
    return numbers;
  }
  int16_t element(int index) { return load_value(array_element(index)); }
};

TEST_F(ProgramStore, EmptyProgramIsTheEndMarkerAndAFullArray) {
  EXPECT_EQ(program_size, 3);
  EXPECT_EQ(bytes({program_area[0], program_area[1], program_area[2]}), bytes({0, 0, 0x0D}));
  EXPECT_EQ(array_capacity(), 24574);
  EXPECT_NE(array_element(24573), nullptr);
  for (int outside : {24574, -1}) {
    stop_requested = false;
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(array_element(outside), nullptr);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Out of Array Subscription in 0\a\n");
  }
}

TEST_F(ProgramStore, KeepsLinesInOrderAndReplacesInPlace) {
  type("30 print 3");
  type("10 print 1");
  type("20 print 2");
  EXPECT_EQ(stored_numbers(), (std::vector<int>{10, 20, 30}));
  uint16_t size = program_size;
  // Shorter, longer and equally long replacements keep the order and the size right.
  type("20 cls");
  EXPECT_EQ(program_size, size - 4);
  type("20 print 12345");
  EXPECT_EQ(program_size, size);
  type("20 print 22222");
  EXPECT_EQ(program_size, size);
  EXPECT_EQ(stored_numbers(), (std::vector<int>{10, 20, 30}));
  EXPECT_EQ(find_line(20)[3], TOKEN_PRINT);
  EXPECT_EQ(read_u16(find_line(20) + 6), 22222);
}

TEST_F(ProgramStore, DeletesWithBlanksOnlyAndReportsAMissingLine) {
  type("10 print 1");
  type("20 print 2");
  EXPECT_EQ(type("10 \t "), "");
  EXPECT_EQ(stored_numbers(), (std::vector<int>{20}));
  EXPECT_EQ(type("10"), "Line Number 10 not Found in 0\a\n");
  EXPECT_EQ(type("0"), "Line Number 0 not Found in 0\a\n");
}

TEST_F(ProgramStore, NeverStoresLineZero) {
  type("10 print 1");
  EXPECT_EQ(type("0 print 1"), "Syntax Error in 0\a\n");
  EXPECT_EQ(stored_numbers(), (std::vector<int>{10}));
}

TEST_F(ProgramStore, KeepsTheUsersSpacing) {
  type("10   print 1");
  EXPECT_EQ(bytes({program_area[2], program_area[3], program_area[4], program_area[5]}),
            bytes({' ', ' ', ' ', TOKEN_PRINT}));
}

TEST_F(ProgramStore, AcceptsUpTo49151BytesAndNoMore) {
  // Lines "n '" + 250 x's are 2 + 252 + 1 = 255 bytes each.
  std::string comment = "'" + std::string(251, 'x');
  int number = 1;
  while (program_size + 255 <= 0xBFFF) type(std::to_string(number++) + comment);
  int missing = 0xBFFF - program_size;  // one line of exactly this size fills the area
  ASSERT_GE(missing, 5);
  // A stored line "n'" + k bytes takes k + 4 bytes. One byte more than fits is refused whole.
  std::string last = std::to_string(number) + "'" + std::string(size_t(missing - 4), 'y');
  EXPECT_EQ(type(last + "y"),
            "Out of memory in 0\a\n");
  EXPECT_EQ(program_size, 0xBFFF - missing);
  EXPECT_EQ(type(last), "");
  EXPECT_EQ(program_size, 0xBFFF);
  EXPECT_EQ(array_capacity(), 0);
  std::string output;
  evaluate("@(0)", &output);
  EXPECT_EQ(output, "Out of Array Subscription in 0\a\n");
}

TEST_F(ProgramStore, TheArrayIsAViewThatMovesWithTheProgram) {
  store_value(array_element(5), 1234);
  type("run");  // a request only; the array is untouched either way
  EXPECT_EQ(element(5), 1234);
  type("10 print  1");  // 2 + 7 + 1 = 10 bytes
  EXPECT_EQ(program_size, 3 + 10);
  EXPECT_EQ(element(0), 1234);
  // After NEW the former program text is seen through the array.
  uint8_t third = program_area[3], fourth = program_area[4];
  new_program();
  EXPECT_EQ(uint16_t(element(0)), uint16_t(third | fourth << 8));
}

// A line that goes after the last one takes a shorter way than a line that
// goes in between; both must leave the same bytes in the area.
TEST_F(ProgramStore, LinesInOrderAndInReverseMakeTheSameArea) {
  auto line = [](int n) { return std::to_string(10 * n) + " a=a+" + std::to_string(n) + ":print \"x\";a"; };
  for (int n = 1; n <= 300; n++) type(line(n));
  std::vector<uint8_t> in_order(program_area, program_area + program_size);
  reset_interpreter();
  for (int n = 300; n >= 1; n--) type(line(n));
  EXPECT_EQ(std::vector<uint8_t>(program_area, program_area + program_size), in_order);
}

// Every lookup reads the line index, never the lines: after each edit the
// index, wherever the edit before left it, must give what a walk gives, and
// no answer found before the edit may survive it.
class LineIndex : public ProgramStore {
 protected:
  // Compares find_line and find_line_at_or_after, for every number from 0 to
  // [highest] + 1, with a walk of the lines.
  void expect_lookups_agree(int highest, const std::string& what) {
    ASSERT_TRUE(program_area_well_formed()) << what;
    uint8_t* line = program_area;
    for (int number = 0; number <= highest + 1; number++) {
      while (read_u16(line) != 0 && read_u16(line) < number) line = next_line(line);
      uint8_t* exact = read_u16(line) == number && number != 0 ? line : nullptr;
      ASSERT_EQ(find_line(uint16_t(number)), exact) << what << ", line " << number;
      ASSERT_EQ(find_line_at_or_after(uint16_t(number)), line) << what << ", at or after " << number;
    }
  }
};

TEST_F(LineIndex, AgreesWithTheLinesAfterEveryKindOfEdit) {
  const char* edits[] = {
      "200 print 2", "100 print 1", "300 print 3",  // before the first, after the last
      "150 a=1", "250 a=12345", "120 b=2",           // in between, away from the last edit
      "150 print \"longer than it was\"", "150 b",  // replaced longer, then shorter
      "300 c", "100", "300", "200",                  // replaced last; deleted first, last, middle
      "NEW", "50 x", "40 y", "30 z", "60 w", "45 v", "40",
  };
  for (const char* edit : edits) {
    if (std::string(edit) == "NEW")
      new_program();
    else
      EXPECT_EQ(type(edit), "") << edit;
    expect_lookups_agree(310, edit);
  }
  // A long run of edits at places picked by a fixed generator, with bodies
  // of varied length: inserts, replacements and deletions in any order.
  uint32_t seed = 12345;
  auto next = [&seed](uint32_t range) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % range;
  };
  for (int step = 0; step < 1500; step++) {
    int number = int(next(300)) + 1;
    std::string edit = std::to_string(number);
    if (next(4) != 0) edit += " '" + std::string(next(40), 'x');
    std::string printed = type(edit);
    bool was_missing = printed == "Line Number " + edit + " not Found in 0\a\n";
    EXPECT_TRUE(printed.empty() || was_missing) << edit;
    expect_lookups_agree(300, edit);
  }
}

// find_line tags its answers with the low 16 bits of program_generation; an
// answer from 65536 changes ago must not pass for one of now.
TEST_F(LineIndex, ForgetsAnswersWhenTheGenerationComesRound) {
  program_generation = 0x10001;
  type("10 a");
  ASSERT_EQ(find_line(10), program_area);  // found under 0x10002
  program_generation = 0x1FFFF;
  type("5 b");
  type("6 c");  // 0x20002, unless the low bits skip 0
  EXPECT_EQ(find_line(10), next_line(next_line(program_area)));
  expect_lookups_agree(10, "round");
}

// The shortest line takes 4 bytes, and the index must hold as many of them
// as fill the area, typed last line first so that every one moves the rest.
TEST_F(LineIndex, HoldsAFullAreaOfTheShortestLines) {
  int count = 0;
  for (int number = 32767; type(std::to_string(number) + ":").empty(); number--) count++;
  EXPECT_EQ(count, (0xBFFF - 3) / 4);
  EXPECT_EQ(program_size, 3 + 4 * count);
  expect_lookups_agree(32767, "full");
  EXPECT_EQ(type("32767"), "");
  EXPECT_EQ(find_line(32767), nullptr);
  expect_lookups_agree(32767, "after deleting the last line");
}

// Each edit changes which line is last; the next line must go where its
// number says, not after a last line that is gone or was never last.
TEST_F(ProgramStore, EveryEditKeepsTheLastLineRight) {
  struct Step {
    const char* typed;  // nullptr: NEW
    std::vector<int> numbers;
    const char* printed;
  } steps[] = {
      {"10 print 1", {10}, ""},
      {"30 print 3", {10, 30}, ""},
      {"30", {10}, ""},  // the last line deleted
      {"20 print 2", {10, 20}, ""},
      {"40", {10, 20}, "Line Number 40 not Found in 0\a\n"},
      {"20 cls", {10, 20}, ""},  // the last line replaced
      {"15 print", {10, 15, 20}, ""},
      {"25 print", {10, 15, 20, 25}, ""},
      {"12 print", {10, 12, 15, 20, 25}, ""},
      {"13 print", {10, 12, 13, 15, 20, 25}, ""},
      {nullptr, {}, ""},
      {"5 print", {5}, ""},
      {"6 print", {5, 6}, ""},
  };
  for (const Step& step : steps) {
    std::string printed;
    if (step.typed != nullptr) {
      printed = type(step.typed);
    } else {
      new_program();
    }
    const char* what = step.typed != nullptr ? step.typed : "NEW";
    EXPECT_EQ(printed, step.printed) << what;
    EXPECT_EQ(stored_numbers(), step.numbers) << what;
    EXPECT_TRUE(program_area_well_formed()) << what;
  }
}

}  // namespace

namespace {

// The well-formedness check must accept every program the store can build
// and refuse each kind of damage a stray write could do.
TEST_F(ProgramStore, WellFormednessCheckFindsDamage) {
  EXPECT_TRUE(program_area_well_formed());
  type("10 print \"a\": rem x");
  type("20 a=13");
  ASSERT_TRUE(program_area_well_formed());
  uint8_t* line20 = find_line(20);
  struct Damage {
    const char* what;
    uint8_t* at;
    uint8_t value;
  } damages[] = {
      {"a line number of 0 before the end", line20, 0},
      {"a line number above 32767", line20 + 1, 0x80},
      {"numbers out of order", line20, 5},
      {"an end marker with a number", program_area + program_size - 2, 1},
      {"a lost END_OF_LINE", program_area + program_size - 4, 'x'},
      {"a number the line index does not hold", line20, 25},
  };
  for (const Damage& damage : damages) {
    uint8_t saved = *damage.at;
    *damage.at = damage.value;
    EXPECT_FALSE(program_area_well_formed()) << damage.what;
    *damage.at = saved;
    EXPECT_TRUE(program_area_well_formed()) << damage.what;
  }
}

}  // namespace
