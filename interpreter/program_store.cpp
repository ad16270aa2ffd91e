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

// GOTO and GOSUB look the same few lines up again and again, and each walk
// steps item by item from the first line. A small cache of the lines found
// remembers them until the program next changes; it never changes what a
// lookup finds, only how soon.
struct LineCacheEntry {
  uint32_t generation;  // program_generation when filled; 0 never matches
  uint16_t number;
  uint8_t* line;
};
constexpr int LINE_CACHE_SIZE = 64;  // a power of two: the slot is the low bits
static LineCacheEntry line_cache[LINE_CACHE_SIZE];
uint32_t program_generation = 1;

// Every change of the stored lines ends here: the line cache, and every
// position cached elsewhere under the old value, goes with it.
static void lines_changed() { program_generation++; }

// A program loaded from a file, or typed in order, adds each line after the
// last one. Knowing the last line's number spares such a line the two walks
// that would find no line of its number and the end marker as its place,
// which made loading a long program quadratic. Every change of the stored
// lines below keeps it right.
struct LastLine {
  bool known;       // false from deleting the last line until a line goes at the end again
  uint16_t number;  // the last stored line's number, 0 for no lines
};
static LastLine last_line = {true, 0};

static bool goes_after_last_line(uint16_t number) { return last_line.known && number > last_line.number; }

static uint8_t* end_marker() { return program_area + program_size - 3; }

uint8_t* find_line(uint16_t number) {
  LineCacheEntry& cached = line_cache[number & (LINE_CACHE_SIZE - 1)];
  if (cached.generation == program_generation && cached.number == number) return cached.line;
  for (uint8_t* line = program_area; read_u16(line) != 0; line = next_line(line)) {
    if (read_u16(line) == number) {
      cached = {program_generation, number, line};
      return line;
    }
  }
  return nullptr;
}

uint8_t* find_line_at_or_after(uint16_t number) {
  uint8_t* line = program_area;
  while (read_u16(line) != 0 && read_u16(line) < number) line = next_line(line);
  return line;
}

int32_t array_capacity() { return (PROGRAM_AREA_SIZE - program_size) / 2; }

uint8_t* array_element(int32_t index) {
  if (index < 0 || index >= array_capacity()) {
    report_error(ERROR_ARRAY_SUBSCRIPT);
    return nullptr;
  }
  return program_area + program_size + 2 * index;
}

// Every move of program text goes through here; memmove handles the overlap.
static void move_program_bytes(uint8_t* destination, const uint8_t* source, uint16_t count) {
  if (count != 0) std::memmove(destination, source, count);
}

static uint16_t used_bytes_from(const uint8_t* position) {
  return uint16_t(program_area + program_size - position);
}

static void delete_line(uint8_t* line) {
  uint8_t* following = next_line(line);
  // The line before it becomes the last one, and only a walk could say which.
  if (following == end_marker()) last_line.known = false;
  uint16_t removed = uint16_t(following - line);
  move_program_bytes(line, following, used_bytes_from(following));
  program_size = uint16_t(program_size - removed);
  lines_changed();
}

void store_line() {
  // Drop the TOKEN_DEC byte so the buffer begins with a stored line.
  std::memmove(line_buffer, line_buffer + 1, LINE_BUFFER_SIZE - 1);
  uint16_t number = read_u16(line_buffer);
  bool appended = goes_after_last_line(number);
  uint8_t* found = appended ? nullptr : find_line(number);

  if (*skip_blanks_at(line_buffer + 2) == END_OF_LINE) {
    if (found == nullptr) {
      report_error(ERROR_LINE_NOT_FOUND, number);
      return;
    }
    delete_line(found);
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
  uint8_t* position = found != nullptr ? found : appended ? end_marker() : find_line_at_or_after(number);
  bool becomes_last = position == end_marker();
  int replaced = found != nullptr ? int(next_line(found) - found) : 0;
  int growth = length - replaced;
  if (program_size + growth >= PROGRAM_AREA_SIZE) {
    report_error(ERROR_OUT_OF_MEMORY);
    return;
  }
  uint8_t* following = position + replaced;
  move_program_bytes(following + growth, following, used_bytes_from(following));
  std::memcpy(position, line_buffer, size_t(length));
  program_size = uint16_t(program_size + growth);
  lines_changed();
  if (becomes_last) last_line = {true, number};
}

void new_program() {
  program_area[0] = 0;
  program_area[1] = 0;
  program_area[2] = END_OF_LINE;
  program_size = 3;
  last_line = {true, 0};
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

bool program_area_well_formed() {
  if (program_size < 3 || program_size >= PROGRAM_AREA_SIZE) return false;
  const uint8_t* end = program_area + program_size;
  const uint8_t* line = program_area;
  uint16_t previous = 0;
  for (;;) {
    if (end - line < 3) return false;
    uint16_t number = read_u16(line);
    if (number == 0) return line + 3 == end && line[2] == END_OF_LINE;
    if (number > LAST_LINE_NUMBER || number <= previous) return false;
    const uint8_t* line_end = bounded_line_end(line + 2, end);
    if (line_end == nullptr) return false;
    previous = number;
    line = line_end + 1;
  }
}
