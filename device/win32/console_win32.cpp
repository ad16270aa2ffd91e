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
// line is gone (see end_typed_line); a console read that replies with
// nothing never means the end of the input (that is a Ctrl-Z line), and the
// read is simply asked for again. A read that fails is the end of the input.
#include "device/console.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstring>

#include "device/console_lines.h"
#include "device/shift_jis.h"
#include "device/win32/win32_window.h"

// The byte that ends console input when it starts a line, as Ctrl-Z.
constexpr char CONSOLE_END_OF_FILE = 0x1A;

// How long a console read that a Ctrl-C has ended may take to reply.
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
static bool reply_cut_short = false;      // an Enter typed for the user ended the line (end_typed_line)
static bool request_outstanding = false;  // main thread only
static bool reply_dropped = false;        // main thread only: the outstanding read's line was Ctrl-C'd
static bool dropped_on_new_line = false;  // main thread only: the console moved on from the dropped line itself

// ---------------------------------------------------------------------------
// Ctrl-C while a line is typed
//
// The console keeps the line being typed in an edit buffer of its own,
// beyond the reach of what was already read. Windows ends the read at the
// Ctrl-C itself; Wine's console goes on editing the line, and everything
// typed after the Ctrl-C would join it. So the handler, the first to hear of
// the Ctrl-C, types an Enter into the console at once, before the keys that
// follow: they go to a line of their own, and the read ends with the line
// that is to be dropped. The Enter is written through a handle of our own,
// which may write into the console's input whatever rights the standard
// input handle has. After the read the reader takes what is left of the
// Enter back out (its release, or all of it where the read ended without
// it, at the Ctrl-C itself or at the user's Enter just before), so that it
// never reaches another read or outlives the program. A line that the
// user's own Enter ended is whole, and is kept (keep_line_ended_before_break).

// The console's input, opened for reading and writing; the standard input
// handle where that fails.
static HANDLE typing_handle = INVALID_HANDLE_VALUE;

// Shared by the handler and the reader thread, under typing_lock.
struct TypingState {
  bool line_asked;       // a console read is asked for and has not returned
  bool enter_injected;   // an Enter was typed into it for the user
};
static TypingState typing;
static CRITICAL_SECTION typing_lock;

// The Enter that ends a read, as a key pressed and released.
static void make_enter(INPUT_RECORD* keys) {
  for (int i = 0; i < 2; i++) {
    keys[i] = INPUT_RECORD{};
    keys[i].EventType = KEY_EVENT;
    KEY_EVENT_RECORD& key = keys[i].Event.KeyEvent;
    key.bKeyDown = i == 0;
    key.wRepeatCount = 1;
    key.wVirtualKeyCode = VK_RETURN;
    key.wVirtualScanCode = WORD(MapVirtualKeyW(VK_RETURN, MAPVK_VK_TO_VSC));
    key.uChar.UnicodeChar = L'\r';
  }
}

static bool same_key(const INPUT_RECORD& a, const INPUT_RECORD& b) {
  const KEY_EVENT_RECORD& x = a.Event.KeyEvent;
  const KEY_EVENT_RECORD& y = b.Event.KeyEvent;
  return a.EventType == KEY_EVENT && b.EventType == KEY_EVENT && x.bKeyDown == y.bKeyDown &&
         x.wVirtualKeyCode == y.wVirtualKeyCode && x.uChar.UnicodeChar == y.uChar.UnicodeChar &&
         x.dwControlKeyState == y.dwControlKeyState;
}

// Ends the console read under way, if there is one and nothing has ended it
// yet. Called by the handler.
static void end_typed_line() {
  EnterCriticalSection(&typing_lock);
  if (typing.line_asked && !typing.enter_injected) {
    INPUT_RECORD keys[2];
    make_enter(keys);
    DWORD written = 0;
    typing.enter_injected = WriteConsoleInputW(typing_handle, keys, 2, &written) && written == 2;
  }
  LeaveCriticalSection(&typing_lock);
}

// Takes what is left of the injected Enter out of the console's input, at
// its head: the key's release, which a read leaves behind, and the whole key
// when the read ended without it. Whatever comes before them that is no key
// pressed (the release of the user's Enter, a change of focus) means
// nothing to a line being typed and goes with them. Returns whether the
// whole key was there. An Enter of the user's own in its place, typed
// straight after the Ctrl-C, would only have ended an empty line, which does
// nothing.
static bool take_back_enter() {
  INPUT_RECORD enter[2], waiting[16];
  make_enter(enter);
  DWORD count = 0;
  if (!PeekConsoleInputW(typing_handle, waiting, 16, &count)) return false;
  DWORD pressed = 0;  // the first key pressed
  while (pressed < count && !(waiting[pressed].EventType == KEY_EVENT && waiting[pressed].Event.KeyEvent.bKeyDown))
    pressed++;
  bool whole = pressed + 1 < count && same_key(waiting[pressed], enter[0]) &&
               same_key(waiting[pressed + 1], enter[1]);
  DWORD taken = whole ? pressed + 2 : pressed;
  return taken > 0 && ReadConsoleInputW(typing_handle, waiting, taken, &count) && whole;
}

static BOOL WINAPI on_console_event(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  end_typed_line();  // first, before more keys come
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
  InitializeCriticalSection(&typing_lock);
  if (input_is_console)
    typing_handle = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, 0, nullptr);
  if (typing_handle == INVALID_HANDLE_VALUE) typing_handle = input_handle;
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
    DWORD line_start = made;
    bool converted = true;
    // Code page 932 has no character beyond the first plane, so a surrogate
    // is as unconvertible as any character it lacks.
    for (DWORD i = start; i < end; i++) {
      int32_t code = wide[i] >= 0xD800 && wide[i] <= 0xDFFF ? -1 : shift_jis_code(wide[i]);
      DWORD bytes = code < 0x100 ? 1 : 2;
      converted = code >= 0 && room - made >= bytes;
      if (!converted) break;
      if (bytes == 2) chunk[made++] = char(code >> 8);
      chunk[made++] = char(code & 0xFF);
    }
    if (!converted) {
      made = line_start;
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
  bool ok = ReadConsoleW(input_handle, wide, asked, &units, nullptr) != 0;
  EnterCriticalSection(&typing_lock);
  bool injected = typing.enter_injected;
  typing = TypingState{};
  LeaveCriticalSection(&typing_lock);
  // The Enter ended this read unless it is still there, whole.
  reply_cut_short = injected && !take_back_enter();
  if (!ok) return false;
  *length = convert_typed_text(wide, units, request_size);
  return true;
}

static DWORD WINAPI read_input(LPVOID) {
  for (;;) {
    WaitForSingleObject(request_event, INFINITE);
    DWORD got = 0;
    reply_cut_short = false;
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
  // From here on a Ctrl-C ends the read, even one that has not yet begun:
  // the Enter then ends the keys typed so far.
  if (input_is_console) {
    EnterCriticalSection(&typing_lock);
    typing.line_asked = true;
    LeaveCriticalSection(&typing_lock);
  }
  SetEvent(request_event);
}

enum ReadResult { READ_DATA, READ_NOTHING, READ_END, READ_INTERRUPTED };

// Waits for the console read that a Ctrl-C at the prompt has ended (see
// end_typed_line). A line that the user's own Enter ended before the Ctrl-C
// came is kept, and true returned: the break, still pending, then stops what
// the line starts, as it would had the line been read a moment sooner. Any
// other reply is the line the Ctrl-C cut short, and is dropped.
static bool keep_line_ended_before_break() {
  dropped_on_new_line = false;
  if (!input_is_console || !request_outstanding) return false;
  if (WaitForSingleObject(reply_event, INTERRUPTED_READ_LIMIT_MS) != WAIT_OBJECT_0) {
    reply_dropped = true;  // the console does not answer: its reply is dropped when it comes
    return false;
  }
  request_outstanding = false;
  if (!reply_failed && reply_length > 0 && !reply_cut_short) {
    std::memcpy(console_input.bytes + console_input.length, chunk, reply_length);
    console_input.length += reply_length;
    return true;
  }
  // The console moves to a new line for the Enter that ended the read.
  dropped_on_new_line = reply_length > 0;
  return false;
}

// Asks the reader for more bytes, unless a request is still out from a wait
// that a Ctrl-C ended, and waits for them or for a Ctrl-C. A Ctrl-C pending
// when the wait begins, or arriving during it, is taken here, with the line
// it cut short.
static ReadResult read_more() {
  if (!start_reader()) return READ_END;
  dropped_on_new_line = false;
  if (take_console_break()) return READ_INTERRUPTED;
  // The Ctrl-C first: when it and a reply come together, the reply tells
  // whether the Ctrl-C cut its line short.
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
      if (reply_cut_short) {
        // The Enter that a Ctrl-C's handler types ended this read before the
        // handler could note the break: this is the line that the Ctrl-C
        // drops, and the break is taken with it, not left for the next line.
        dropped_on_new_line = reply_length > 0;
        WaitForSingleObject(ctrl_c_event, INTERRUPTED_READ_LIMIT_MS);
        ResetEvent(ctrl_c_event);
        take_console_break();
        return READ_INTERRUPTED;
      }
      if (reply_length == 0) return input_is_console ? READ_NOTHING : READ_END;
      std::memcpy(console_input.bytes + console_input.length, chunk, reply_length);
      console_input.length += reply_length;
      return READ_DATA;
    }
    if (which != WAIT_OBJECT_0) return READ_END;
    ResetEvent(ctrl_c_event);
    // A Ctrl-C that something else has taken already is no concern of the read.
    if (!console_break_pending()) continue;
    if (keep_line_ended_before_break()) return READ_DATA;
    take_console_break();
    return READ_INTERRUPTED;
  }
}

static ConsoleRead read_line(char* buffer, size_t capacity) {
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
      if (!dropped_on_new_line && input_is_console) write_console("\n", 1);
    }
  }
}

ConsoleRead read_console_line(char* buffer, size_t capacity) {
  watch_break_key(false);
  ConsoleRead got = read_line(buffer, capacity);
  watch_break_key(true);
  return got;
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

// Writes code page 932 text to a console, converted to UTF-16 as every
// console shows it (shift_jis.h). Returns how many bytes it took: all but a
// lead byte at the end, whose trail byte is still to come.
static size_t write_typed_text(const char* bytes, size_t length) {
  // At most one unit for each byte: every character of code page 932 is one.
  wchar_t wide[CONSOLE_WRITE_BUFFER_SIZE];
  int units = 0;
  size_t whole = 0;
  while (whole < length) {
    uint32_t character;
    size_t taken = take_shown_character(bytes + whole, length - whole, &character);
    if (taken == 0) break;
    wide[units++] = wchar_t(character);
    whole += taken;
  }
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
