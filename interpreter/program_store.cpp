// Editing moves the tail of the program inside the block with one
// overlapping move. Nothing clears the bytes a move leaves behind: the array
// is a view of whatever follows the end marker, and it keeps those bytes.
#include "interpreter/program_store.h"

#include <cstring>

#include "interpreter/interpreter_state.h"
#include "interpreter/line_format.h"

uint8_t program_area[PROGRAM_AREA_SIZE];
uint16_t program_size = 3;

uint8_t* next_line(uint8_t* line) { return skip_to_line_end(line + 2) + 1; }

// The line index: the number and the start of every stored line in line
// order, kept in step with the lines by every edit below, so that a lookup
// is a binary search of the numbers and costs the same wherever the line is.
//
// Edits come in runs at one place: a program typed or loaded in order adds
// each line after the last, one typed backwards adds each before the first,
// and an edit tends to follow the one before it. So the index is a gap
// buffer: the entries before the place of the last edit fill the front of
// the arrays, those after it the back, and an edit moves only the entries
// between its place and the last one's. Every edit moves the text of all
// the lines after it; rather than rewriting each of their starts, the index
// keeps one shift for all the entries behind the gap, folded into an
// entry's start when it crosses the gap.
//
// The shortest stored line takes 4 bytes (its number, one byte of body and
// END_OF_LINE), and the lines and the end marker take at most
// PROGRAM_AREA_SIZE - 1 bytes, so this many entries always suffice.
constexpr int MAX_STORED_LINES = (PROGRAM_AREA_SIZE - 1 - 3) / 4;
struct LineIndex {
  uint16_t number[MAX_STORED_LINES];  // ascending in line order, the gap in between
  uint16_t start[MAX_STORED_LINES];   // offset in program_area; behind the gap, less tail_shift
  int before;                         // entries in front of the gap: ordinals 0 to before - 1
  int after;                          // entries behind it, in the last [after] slots
  uint16_t tail_shift;                // added, modulo 65536, to every start behind the gap
};
static LineIndex line_index;

static int line_count() { return line_index.before + line_index.after; }

// The slot of [ordinal] when it is behind the gap.
static int tail_slot(int ordinal) { return ordinal + MAX_STORED_LINES - line_count(); }

static uint16_t number_at(int ordinal) {
  return line_index.number[ordinal < line_index.before ? ordinal : tail_slot(ordinal)];
}

static uint16_t start_at(int ordinal) {
  if (ordinal < line_index.before) return line_index.start[ordinal];
  return uint16_t(line_index.start[tail_slot(ordinal)] + line_index.tail_shift);
}

// The position of the first of the [count] ascending numbers at [base] that
// is [number] or more, when the last of them is. The search halves the range
// without a branch on the comparison; each step keeps the answer at base or
// after it.
static int search_numbers(const uint16_t* numbers, int count, uint16_t number) {
  const uint16_t* base = numbers;
  for (int n = count; n > 1;) {
    int half = n / 2;
    base = base[half] < number ? base + half : base;
    n -= half;
  }
  return int(base - numbers) + (*base < number);
}

// The ordinal of the first line numbered [number] or more; line_count() if none.
static int ordinal_at_or_after(uint16_t number) {
  const LineIndex& index = line_index;
  if (index.before > 0 && index.number[index.before - 1] >= number)
    return search_numbers(index.number, index.before, number);
  // Lines typed or loaded in order go after the last one: one test more.
  if (index.after == 0 || index.number[MAX_STORED_LINES - 1] < number) return line_count();
  return index.before + search_numbers(index.number + MAX_STORED_LINES - index.after, index.after, number);
}

// Moves the gap to just before [ordinal], the entries between crossing it.
static void move_gap_across(int ordinal) {
  LineIndex& index = line_index;
  while (index.before > ordinal) {
    int from = --index.before;
    int to = MAX_STORED_LINES - ++index.after;
    index.number[to] = index.number[from];
    index.start[to] = uint16_t(index.start[from] - index.tail_shift);
  }
  while (index.before < ordinal) {
    int from = MAX_STORED_LINES - index.after--;
    int to = index.before++;
    index.number[to] = index.number[from];
    index.start[to] = uint16_t(index.start[from] + index.tail_shift);
  }
}

// Where the last edit left it, as a program typed in order or backwards does.
static inline void move_gap_to(int ordinal) {
  if (line_index.before != ordinal) move_gap_across(ordinal);
}

// The text of every line behind the gap has moved by [delta] bytes.
static void shift_tail(int delta) { line_index.tail_shift = uint16_t(line_index.tail_shift + delta); }

// What find_line has answered, by line number, each answer tagged with the
// low 16 bits of the program_generation it was found under. GOTO and GOSUB
// with a computed target ask for the same lines again and again, and this
// answers them at once however many lines they reach. It never changes
// what a lookup finds, only how soon.
struct FoundLine {
  uint16_t generation;  // the low bits of program_generation; 0 never matches
  uint16_t start;       // the line's offset in program_area, or LINE_NOT_STORED
};
constexpr uint16_t LINE_NOT_STORED = 0xFFFF;  // above every offset
static FoundLine found_lines[LAST_LINE_NUMBER + 1];
uint32_t program_generation = 1;

// The array @ follows the end marker: where it starts and how many elements
// fit, worked out again at each change of program_size rather than at each
// element.
struct ArrayView {
  uint8_t* start;
  uint32_t capacity;
};
static ArrayView array_view = {program_area + 3, (PROGRAM_AREA_SIZE - 3) / 2};

// Every change of the stored lines ends here, after program_size has taken
// its new value: the answers of find_line, and every position cached
// elsewhere under the old value, go with it. A tag could only match again
// once the low bits come round, and before they do the tags are cleared: so
// only answers found since the last change match.
static void lines_changed() {
  array_view = {program_area + program_size, uint32_t(PROGRAM_AREA_SIZE - program_size) / 2};
  program_generation++;
  if (uint16_t(program_generation) == 0) {
    std::memset(found_lines, 0, sizeof found_lines);
    program_generation++;
  }
}

static uint8_t* end_marker() { return program_area + program_size - 3; }

static uint8_t* line_at_ordinal(int ordinal) {
  return ordinal < line_count() ? program_area + start_at(ordinal) : end_marker();
}

// The offset of the line numbered [number], or LINE_NOT_STORED, by a search.
static uint16_t searched_start(uint16_t number) {
  int ordinal = ordinal_at_or_after(number);
  return ordinal < line_count() && number_at(ordinal) == number ? start_at(ordinal) : LINE_NOT_STORED;
}

static uint8_t* found_line(FoundLine found) {
  return found.start == LINE_NOT_STORED ? nullptr : program_area + found.start;
}

// A lookup without an answer of this generation: the search, and its answer
// kept. It stands apart from find_line so that a kept answer costs no more
// than reading it.
static __attribute__((noinline)) uint8_t* search_line(uint16_t number) {
  if (number > LAST_LINE_NUMBER) return nullptr;
  FoundLine& found = found_lines[number];
  found = {uint16_t(program_generation), searched_start(number)};
  return found_line(found);
}

uint8_t* find_line(uint16_t number) {
  if (number <= LAST_LINE_NUMBER) {
    FoundLine found = found_lines[number];
    if (found.generation == uint16_t(program_generation)) return found_line(found);
  }
  return search_line(number);
}

uint8_t* find_line_at_or_after(uint16_t number) { return line_at_ordinal(ordinal_at_or_after(number)); }

int32_t array_capacity() { return int32_t(array_view.capacity); }

uint8_t* array_element(int32_t index) {
  if (uint32_t(index) >= array_view.capacity) {  // a negative index too
    report_error(ERROR_ARRAY_SUBSCRIPT);
    return nullptr;
  }
  return array_view.start + 2 * index;
}

// Every move of program text goes through here; memmove handles the overlap.
static void move_program_bytes(uint8_t* destination, const uint8_t* source, uint16_t count) {
  if (count != 0) std::memmove(destination, source, count);
}

static uint16_t used_bytes_from(const uint8_t* position) {
  return uint16_t(program_area + program_size - position);
}

static void delete_line(int ordinal) {
  uint8_t* line = line_at_ordinal(ordinal);
  uint8_t* following = next_line(line);
  uint16_t removed = uint16_t(following - line);
  move_program_bytes(line, following, used_bytes_from(following));
  program_size = uint16_t(program_size - removed);
  move_gap_to(ordinal + 1);
  line_index.before--;
  shift_tail(-int(removed));
  lines_changed();
}

void store_line() {
  // Drop the TOKEN_DEC byte so the buffer begins with a stored line.
  std::memmove(line_buffer, line_buffer + 1, LINE_BUFFER_SIZE - 1);
  uint16_t number = read_u16(line_buffer);
  int ordinal = ordinal_at_or_after(number);
  bool found = ordinal < line_count() && number_at(ordinal) == number;

  if (*skip_blanks_at(line_buffer + 2) == END_OF_LINE) {
    if (!found) {
      report_error(ERROR_LINE_NOT_FOUND, number);
      return;
    }
    delete_line(ordinal);
    return;
  }
  // Line 0 is the end marker's number: stored, it would hide the program.
  if (number == 0) {
    report_error(ERROR_SYNTAX);
    return;
  }

  // A replacement puts the new line where the old one was, an insertion
  // before the first line with a larger number; either way the text after
  // that place moves by the difference in length.
  int length = int(skip_to_line_end(line_buffer + 2) - line_buffer) + 1;
  uint8_t* position = line_at_ordinal(ordinal);
  int replaced = found ? int(next_line(position) - position) : 0;
  int growth = length - replaced;
  if (program_size + growth >= PROGRAM_AREA_SIZE) {
    report_error(ERROR_OUT_OF_MEMORY);
    return;
  }
  uint8_t* following = position + replaced;
  move_program_bytes(following + growth, following, used_bytes_from(following));
  std::memcpy(position, line_buffer, size_t(length));
  program_size = uint16_t(program_size + growth);
  if (found) {
    move_gap_to(ordinal + 1);
  } else {
    move_gap_to(ordinal);
    line_index.number[ordinal] = number;
    line_index.start[ordinal] = uint16_t(position - program_area);
    line_index.before++;
  }
  shift_tail(growth);
  lines_changed();
}

void new_program() {
  program_area[0] = 0;
  program_area[1] = 0;
  program_area[2] = END_OF_LINE;
  program_size = 3;
  line_index.before = 0;
  line_index.after = 0;
  line_index.tail_shift = 0;
  lines_changed();
}

void reset_program_store() {
  std::memset(program_area, 0, sizeof program_area);
  new_program();
}

// Steps over the body at [p] item by item, as skip_to_line_end does, but
// never reads at or past [end]; returns the END_OF_LINE or nullptr.
static const uint8_t* bounded_line_end(const uint8_t* p, const uint8_t* end) {
  while (p < end) {
    if (*p == END_OF_LINE) return p;
    if (starts_comment(*p)) return static_cast<const uint8_t*>(std::memchr(p + 1, END_OF_LINE, size_t(end - p - 1)));
    p += item_length(p, size_t(end - p));
  }
  return nullptr;
}

// Whether the index holds [line], numbered [number], at [ordinal].
static bool index_entry_is(int ordinal, uint16_t number, const uint8_t* line) {
  return ordinal < line_count() && number_at(ordinal) == number && program_area + start_at(ordinal) == line;
}

// Whether every answer find_line keeps for this generation is what a search
// of the index gives now.
static bool found_lines_agree() {
  uint16_t generation = uint16_t(program_generation);
  for (int number = 0; number <= LAST_LINE_NUMBER; number++) {
    const FoundLine& found = found_lines[number];
    if (found.generation != generation) continue;
    if (found.start != searched_start(uint16_t(number))) return false;
  }
  return true;
}

bool program_area_well_formed() {
  if (program_size < 3 || program_size >= PROGRAM_AREA_SIZE) return false;
  const uint8_t* end = program_area + program_size;
  const uint8_t* line = program_area;
  uint16_t previous = 0;
  for (int ordinal = 0;; ordinal++) {
    if (end - line < 3) return false;
    uint16_t number = read_u16(line);
    if (number == 0)
      return line + 3 == end && line[2] == END_OF_LINE && ordinal == line_count() && found_lines_agree();
    if (number > LAST_LINE_NUMBER || number <= previous) return false;
    if (!index_entry_is(ordinal, number, line)) return false;
    const uint8_t* line_end = bounded_line_end(line + 2, end);
    if (line_end == nullptr) return false;
    previous = number;
    line = line_end + 1;
  }
}
