// The console on Windows: reads and writes on the standard handles, and the
// console's Ctrl-C and Ctrl-Break as the break button. Standard output is a
// text stream, as the C runtime keeps it there: every "\n" goes out as CR LF.
// A real console is read and written in UTF-16 (ReadConsoleW, WriteConsoleW)
// and the program converts from and to code page 932 itself, so that Japanese
// text typed in reaches programs as Shift_JIS and LIST shows it, while the
// console's own code page, which it shares with the shell that started us,
// stays as it was however the program ends. Pipes and files are byte streams.
//
// The Ctrl-C handler runs on a thread of its own, and a read from a pipe does
// not end for it. So the reads are made by a reader thread, one request at a
// time, and the main thread waits for either the reader's reply or the
// handler's event: a Ctrl-C ends the wait for a line on a console and a pipe
// alike. On a console it also ends the read itself, so that the half-typed
// line is gone (see drop_typed_line); a console read that replies with
// nothing never means the end of the input (that is a Ctrl-Z line), and the
// read is simply asked for again. A read that fails is the end of the input.
#include "device/console.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstring>

#include "device/console_lines.h"
#include "device/shift_jis.h"

// The byte that ends console input when it starts a line, as Ctrl-Z.
constexpr char CONSOLE_END_OF_FILE = 0x1A;

// How long a read that a Ctrl-C should have ended may take to reply before
// the console is handed an Enter to end it, and how long it may then take.
// Windows ends the read at the Ctrl-C itself; Wine's console goes on editing
// the line.
constexpr DWORD INTERRUPTED_READ_GRACE_MS = 100;
constexpr DWORD INTERRUPTED_READ_LIMIT_MS = 1000;

// The bytes send_console_text gathers before it writes them out.
constexpr size_t CONSOLE_WRITE_BUFFER_SIZE = 1024;

static HANDLE input_handle = INVALID_HANDLE_VALUE;
static HANDLE output_handle = INVALID_HANDLE_VALUE;
static bool input_is_console = false;
static bool output_is_console = false;

// Set by the handler at every Ctrl-C, so that a wait for input ends; reset
// by the main thread once it has looked. Manual reset: a Ctrl-C that comes
// while no read waits is still seen by the next one.
static HANDLE ctrl_c_event = nullptr;

// The reader thread and its one request: the main thread sets request_size
// and the request event; the reader reads into chunk and sets the reply event.
// The events order the shared fields.
static HANDLE reader_thread = nullptr;
static HANDLE request_event = nullptr;
static HANDLE reply_event = nullptr;
static char chunk[sizeof console_input.bytes];
static DWORD request_size = 0;
static DWORD reply_length = 0;
static bool reply_failed = false;         // the read failed: nothing more will come
static bool request_outstanding = false;  // main thread only
static bool reply_dropped = false;        // main thread only: the outstanding read's line was Ctrl-C'd

static BOOL WINAPI on_console_event(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  note_console_break();
  SetEvent(ctrl_c_event);
  return TRUE;
}

void install_console_break() {
  input_handle = GetStdHandle(STD_INPUT_HANDLE);
  output_handle = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode;
  input_is_console = GetConsoleMode(input_handle, &mode) != 0;
  output_is_console = GetConsoleMode(output_handle, &mode) != 0;
  ctrl_c_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  // A process started in a new process group, or by one that ignores Ctrl-C,
  // inherits the ignoring, which would keep the handler from ever being called.
  SetConsoleCtrlHandler(nullptr, FALSE);
  SetConsoleCtrlHandler(on_console_event, TRUE);
}

const char* console_file_name(const char* name, char*, size_t) { return name; }

// A Windows program always has its screen window to take the buttons.
bool console_input_at_end() { return false; }

// ---------------------------------------------------------------------------
// Reading, on the reader thread

// Converts the UTF-16 text [wide] of [units] units to code page 932 in
// chunk, at most [room] bytes, one line at a time. A line that holds what
// code page 932 cannot, or that does not fit, becomes a NUL byte and its
// line end, which the command loop refuses as it refuses any line with a
// NUL. Returns the bytes made.
static DWORD convert_typed_text(const wchar_t* wide, DWORD units, DWORD room) {
  DWORD made = 0;
  for (DWORD start = 0; start < units;) {
    DWORD end = start;
    while (end < units && wide[end] != L'\n') end++;
    if (end < units) end++;  // the line end goes with its line
    BOOL unconvertible = FALSE;
    int bytes = WideCharToMultiByte(SHIFT_JIS_CODE_PAGE, WC_NO_BEST_FIT_CHARS, wide + start, int(end - start),
                                    chunk + made, int(room - made), nullptr, &unconvertible);
    if (bytes > 0 && !unconvertible) {
      made += DWORD(bytes);
    } else {
      if (made < room) chunk[made++] = '\0';
      if (made < room && wide[end - 1] == L'\n') chunk[made++] = '\n';
    }
    start = end;
  }
  return made;
}

// One read from a console: UTF-16, one unit for every two bytes of room, so
// that the converted text fits. At least one unit: with a single byte of
// room left the line is far too long already, and only its end still counts.
static bool read_typed_text(DWORD* length) {
  static wchar_t wide[sizeof chunk / 2];
  DWORD units = 0;
  DWORD asked = request_size > 1 ? request_size / 2 : 1;
  if (!ReadConsoleW(input_handle, wide, asked, &units, nullptr)) return false;
  *length = convert_typed_text(wide, units, request_size);
  return true;
}

static DWORD WINAPI read_input(LPVOID) {
  for (;;) {
    WaitForSingleObject(request_event, INFINITE);
    DWORD got = 0;
    bool ok = input_is_console ? read_typed_text(&got) : ReadFile(input_handle, chunk, request_size, &got, nullptr) != 0;
    reply_failed = !ok;
    reply_length = ok ? got : 0;
    SetEvent(reply_event);
  }
}

// ---------------------------------------------------------------------------
// Reading, on the main thread

static bool start_reader() {
  if (reader_thread) return true;
  request_event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  reply_event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  if (request_event && reply_event) reader_thread = CreateThread(nullptr, 0, read_input, nullptr, 0, nullptr);
  return reader_thread != nullptr;
}

static void send_request() {
  DWORD room = DWORD(sizeof console_input.bytes - console_input.length);
  request_size = room < sizeof chunk ? room : DWORD(sizeof chunk);
  request_outstanding = true;
  SetEvent(request_event);
}

enum ReadResult { READ_DATA, READ_NOTHING, READ_END, READ_INTERRUPTED };

// Asks the reader for more bytes, unless a request is still out from a wait
// that a Ctrl-C ended, and waits for them or for a Ctrl-C. A Ctrl-C pending
// when the wait begins, or arriving during it, is taken here.
static ReadResult read_more() {
  if (!start_reader()) return READ_END;
  if (take_console_break()) return READ_INTERRUPTED;
  // The Ctrl-C first: when it and a reply come together, the line in the
  // reply was typed as the Ctrl-C came and goes with it.
  HANDLE events[2] = {ctrl_c_event, reply_event};
  for (;;) {
    if (!request_outstanding) send_request();
    DWORD which = WaitForMultipleObjects(2, events, FALSE, INFINITE);
    if (which == WAIT_OBJECT_0 + 1) {
      request_outstanding = false;
      if (reply_dropped) {
        reply_dropped = false;
        continue;
      }
      if (reply_failed) return READ_END;
      if (reply_length == 0) return input_is_console ? READ_NOTHING : READ_END;
      std::memcpy(console_input.bytes + console_input.length, chunk, reply_length);
      console_input.length += reply_length;
      return READ_DATA;
    }
    if (which != WAIT_OBJECT_0) return READ_END;
    ResetEvent(ctrl_c_event);
    // A Ctrl-C that something else has taken already is no concern of the read.
    if (take_console_break()) return READ_INTERRUPTED;
  }
}

// Types Enter into the console, as if the user had.
static bool press_enter() {
  INPUT_RECORD keys[2] = {};
  for (int i = 0; i < 2; i++) {
    keys[i].EventType = KEY_EVENT;
    KEY_EVENT_RECORD& key = keys[i].Event.KeyEvent;
    key.bKeyDown = i == 0;
    key.wRepeatCount = 1;
    key.wVirtualKeyCode = VK_RETURN;
    key.wVirtualScanCode = WORD(MapVirtualKeyW(VK_RETURN, MAPVK_VK_TO_VSC));
    key.uChar.UnicodeChar = L'\r';
  }
  DWORD written = 0;
  return WriteConsoleInputW(input_handle, keys, 2, &written) && written == 2;
}

// Ends the console read that a Ctrl-C at the prompt interrupted, dropping
// what it brings: the console keeps the line being typed in an edit buffer
// of its own, beyond the reach of what was already read. Where the Ctrl-C
// has not ended the read (Wine), an Enter typed for the user does. Returns
// whether the console has moved to a new line itself, as that Enter does.
static bool drop_typed_line() {
  if (!input_is_console || !request_outstanding) return false;
  reply_dropped = true;
  if (WaitForSingleObject(reply_event, INTERRUPTED_READ_GRACE_MS) != WAIT_OBJECT_0) {
    // Left outstanding when the console does not answer: its reply is
    // dropped when it comes.
    if (!press_enter() || WaitForSingleObject(reply_event, INTERRUPTED_READ_LIMIT_MS) != WAIT_OBJECT_0)
      return false;
  }
  request_outstanding = false;
  reply_dropped = false;
  return reply_length > 0;
}

ConsoleRead read_console_line(char* buffer, size_t capacity) {
  ConsoleInput& in = console_input;
  bool too_long = false;
  for (;;) {
    if (input_is_console && in.length > 0 && in.bytes[0] == CONSOLE_END_OF_FILE) {
      in.length = 0;
      in.ended = true;
    }
    ConsoleRead result;
    if (next_console_line(buffer, capacity, &too_long, &result)) return result;
    ReadResult got = read_more();
    if (got == READ_END) {
      in.ended = true;
    } else if (got == READ_INTERRUPTED) {
      // Ctrl-C at the prompt: the line being typed is gone, and so is the break.
      in.length = 0;
      too_long = false;
      // The console shows ^C where the line was; the next one starts afresh.
      if (!drop_typed_line() && input_is_console) write_console("\n", 1);
    }
  }
}

// ---------------------------------------------------------------------------
// Writing

// Writes [length] bytes to a pipe or a file as they are; returns how many
// it took, all of them.
static size_t write_bytes(const char* bytes, size_t length) {
  for (size_t left = length; left > 0;) {
    DWORD written = 0;
    // A closed console has nobody left to tell.
    if (!WriteFile(output_handle, bytes, DWORD(left), &written, nullptr) || written == 0) break;
    bytes += written;
    left -= written;
  }
  return length;
}

// Writes code page 932 text to a console, converted to UTF-16. Returns how
// many bytes it took: all but a lead byte at the end, whose trail byte is
// still to come.
static size_t write_typed_text(const char* bytes, size_t length) {
  size_t whole = 0;
  for (size_t i = 0; i < length; i++) {
    if (is_lead_byte(uint8_t(bytes[i])) && ++i == length) break;
    whole = i + 1;
  }
  // At most one unit for each byte.
  wchar_t wide[CONSOLE_WRITE_BUFFER_SIZE];
  int units = MultiByteToWideChar(SHIFT_JIS_CODE_PAGE, 0, bytes, int(whole), wide, int(whole));
  for (const wchar_t* next = wide; units > 0;) {
    DWORD written = 0;
    if (!WriteConsoleW(output_handle, next, DWORD(units), &written, nullptr) || written == 0) break;
    next += written;
    units -= int(written);
  }
  return whole;
}

// A lead byte that ended the last text sent to a console, which goes out
// with its trail byte at the start of the next; 0 when there is none. Text
// comes here in pieces of the console's output buffer, which may part a
// double-byte character.
static char pending_lead_byte = 0;

void send_console_text(const char* text, size_t length) {
  char buffer[CONSOLE_WRITE_BUFFER_SIZE];
  size_t used = 0;
  if (pending_lead_byte) buffer[used++] = pending_lead_byte;
  pending_lead_byte = 0;
  size_t (*write)(const char*, size_t) = output_is_console ? write_typed_text : write_bytes;
  for (size_t i = 0; i < length; i++) {
    if (text[i] == '\n') buffer[used++] = '\r';
    buffer[used++] = text[i];
    if (used >= sizeof buffer - 1) {
      size_t taken = write(buffer, used);
      std::memmove(buffer, buffer + taken, used - taken);
      used -= taken;
    }
  }
  size_t taken = write(buffer, used);
  if (taken < used) pending_lead_byte = buffer[taken];
}
