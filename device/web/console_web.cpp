// The console in a browser page: a terminal pane whose line editor hands over
// whole lines, already in Shift_JIS. Ctrl-C in the pane is the break request
// while a program runs; while a line is read, the page drops that line
// itself. The page has two builds. In the threaded one the interpreter runs
// on a thread of its own, which blocks on a word of shared memory until the
// page answers a read, and writes into a ring that the page drains. In the
// other (Asyncify) a read pauses the interpreter until the page has a line.
#include "device/console.h"

#include <emscripten.h>

#include <cstring>

#include "device/shift_jis.h"
#include "device/web/console_web.h"

#ifdef __EMSCRIPTEN_PTHREADS__
#include <emscripten/threading.h>

#include <atomic>
#include <cmath>

// The answer to a read, LINE_ASKED while it is asked for; the page stores the
// line's length or -1 there and wakes the interpreter.
static std::atomic<int32_t> line_answer{0};

// What the interpreter wrote and the page has not shown yet. Big enough for
// any burst of output between two of the page's turns; a fuller ring makes
// the interpreter wait for the page, which is the back-pressure on output.
constexpr uint32_t RING_SIZE = 16384;
static_assert((RING_SIZE & (RING_SIZE - 1)) == 0, "the ring's counts wrap by masking");
static uint8_t ring[RING_SIZE];
// Bytes written into the ring and taken out of it since the start, both
// counts wrapping; written only by the interpreter and the page respectively.
static std::atomic<uint32_t> ring_written{0};
static std::atomic<uint32_t> ring_taken{0};
// Set while the page has a drain queued: only the write that finds it clear
// queues another, so that a burst of writes costs the page one turn.
static std::atomic<int32_t> drain_queued{0};

// In web/thread_calls.js: queued to the page's thread, which answers
// through shared memory.
extern "C" void web_ask_line(char* buffer, int capacity, int drop_typed, std::atomic<int32_t>* answer);
extern "C" void web_drain_console(const uint8_t* ring, uint32_t size, std::atomic<int32_t>* queued,
                                  std::atomic<uint32_t>* written, std::atomic<uint32_t>* taken);

// The page's answer to a read, as the Asyncify build's below; [buffer] is
// shared memory, so the page stores the line there itself.
static int web_read_line(char* buffer, int capacity, int drop_typed) {
  line_answer.store(LINE_ASKED, std::memory_order_relaxed);
  web_ask_line(buffer, capacity, drop_typed, &line_answer);
  for (;;) {
    int32_t answer = line_answer.load(std::memory_order_acquire);
    if (answer != LINE_ASKED) return answer;
    emscripten_futex_wait(&line_answer, uint32_t(LINE_ASKED), INFINITY);
  }
}

// Queues the page's drain of the ring unless one is queued already.
static void queue_drain() {
  if (drain_queued.exchange(1, std::memory_order_acq_rel) != 0) return;
  web_drain_console(ring, RING_SIZE, &drain_queued, &ring_written, &ring_taken);
}

static void web_write_console(const char* text, int length) {
  while (length > 0) {
    uint32_t taken = ring_taken.load(std::memory_order_acquire);
    uint32_t written = ring_written.load(std::memory_order_relaxed);
    uint32_t room = RING_SIZE - (written - taken);
    if (room == 0) {
      queue_drain();
      emscripten_futex_wait(&ring_taken, taken, INFINITY);
      continue;
    }
    uint32_t count = uint32_t(length) < room ? uint32_t(length) : room;
    for (uint32_t i = 0; i < count; i++) ring[(written + i) & (RING_SIZE - 1)] = uint8_t(text[i]);
    ring_written.store(written + count, std::memory_order_release);
    text += count;
    length -= int(count);
  }
  queue_drain();
}

#else

// The page's answer to a read: the line's length, with its line end removed,
// copied into [buffer] when it is below [capacity]; -1 when nothing more will
// come. A longer line is dropped whole and reported by its length alone.
// [drop_typed]: a Ctrl-C came before the read, so what was typed ahead is gone.
EM_ASYNC_JS(int, web_read_line, (char* buffer, int capacity, int drop_typed), {
  const line = await Module.kiploConsole.readLine(drop_typed !== 0);
  if (line === null) return -1;
  if (line.length < capacity) {
    HEAPU8.set(line, buffer);
    HEAPU8[buffer + line.length] = 0;
  }
  return line.length;
});

EM_JS(void, web_write_console, (const char* text, int length), {
  Module.kiploConsole.write(HEAPU8.slice(text, text + length));
});

#endif

ConsoleRead read_console_line(char* buffer, size_t capacity) {
  // A Ctrl-C that came between statements stops no typed line.
  bool interrupted = take_console_break();
  int length = web_read_line(buffer, int(capacity), interrupted);
  if (length < 0) return CONSOLE_END_OF_INPUT;
  if (size_t(length) >= capacity) return CONSOLE_LINE_TOO_LONG;
  return std::memchr(buffer, '\0', size_t(length)) ? CONSOLE_LINE_WITH_NUL : CONSOLE_LINE;
}

void send_console_text(const char* text, size_t length) { web_write_console(text, int(length)); }

// The store names files in UTF-8, and the page shows, downloads and uploads
// them so; a name that does not convert or fit is used as it is.
const char* console_file_name(const char* name, char* out, size_t size) {
  if (size == 0) return name;
  long made = shift_jis_to_utf8(name, std::strlen(name), out, size - 1);
  if (made < 0) return name;
  out[made] = '\0';
  return out;
}

// The page's terminal delivers Ctrl-C through web_console_break.
void install_console_break() {}

extern "C" {

// Ctrl-C while no line is being read. In the threaded build the page calls
// it on its own thread: an atomic change of the shared break hint.
EMSCRIPTEN_KEEPALIVE void web_console_break() {
  note_console_break();
}

}  // extern "C"

// The page's screen always takes the buttons, and its console never ends.
bool console_input_at_end() { return false; }
