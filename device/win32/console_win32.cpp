// The console on Windows: reads and writes on the standard handles, and the
// console's Ctrl-C and Ctrl-Break as the break button. Standard output is a
// text stream, as the C runtime keeps it there: every "\n" goes out as CR LF.
// While the interpreter runs the console uses code page 932 both ways, so
// that Japanese text typed in reaches programs as Shift_JIS and LIST shows it.
//
// The Ctrl-C handler runs on a thread of its own, and a read from a pipe does
// not end for it. So the reads are made by a reader thread, one request at a
// time, and the main thread waits for either the reader's reply or the
// handler's event: a Ctrl-C ends the wait for a line on a console and a pipe
// alike. A console read that Ctrl-C cut short replies with nothing; on a
// console that never means the end of the input (that is a Ctrl-Z line), and
// the read is simply asked for again.
#include "device/console.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdlib>
#include <cstring>

#include "device/console_lines.h"
#include "device/shift_jis.h"

// The byte that ends console input when it starts a line, as Ctrl-Z.
constexpr char CONSOLE_END_OF_FILE = 0x1A;

static HANDLE input_handle = INVALID_HANDLE_VALUE;
static HANDLE output_handle = INVALID_HANDLE_VALUE;
static bool input_is_console = false;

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
static bool request_outstanding = false;  // main thread only

// The console's code pages before we set them; 0 when there is no console.
static UINT saved_input_code_page = 0;
static UINT saved_output_code_page = 0;

static BOOL WINAPI on_console_event(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  note_console_break();
  SetEvent(ctrl_c_event);
  return TRUE;
}

static void restore_code_pages() {
  if (saved_input_code_page) SetConsoleCP(saved_input_code_page);
  if (saved_output_code_page) SetConsoleOutputCP(saved_output_code_page);
}

void install_console_break() {
  input_handle = GetStdHandle(STD_INPUT_HANDLE);
  output_handle = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode;
  input_is_console = GetConsoleMode(input_handle, &mode) != 0;
  ctrl_c_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  saved_input_code_page = GetConsoleCP();
  saved_output_code_page = GetConsoleOutputCP();
  if (saved_input_code_page) SetConsoleCP(SHIFT_JIS_CODE_PAGE);
  if (saved_output_code_page) SetConsoleOutputCP(SHIFT_JIS_CODE_PAGE);
  std::atexit(restore_code_pages);
  // A process started in a new process group, or by one that ignores Ctrl-C,
  // inherits the ignoring, which would keep the handler from ever being called.
  SetConsoleCtrlHandler(nullptr, FALSE);
  SetConsoleCtrlHandler(on_console_event, TRUE);
}

const char* console_file_name(const char* name, char*, size_t) { return name; }

static DWORD WINAPI read_input(LPVOID) {
  for (;;) {
    WaitForSingleObject(request_event, INFINITE);
    DWORD got = 0;
    if (!ReadFile(input_handle, chunk, request_size, &got, nullptr)) got = 0;
    reply_length = got;
    SetEvent(reply_event);
  }
}

static bool start_reader() {
  if (reader_thread) return true;
  request_event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  reply_event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  if (request_event && reply_event) reader_thread = CreateThread(nullptr, 0, read_input, nullptr, 0, nullptr);
  return reader_thread != nullptr;
}

enum ReadResult { READ_DATA, READ_NOTHING, READ_END, READ_INTERRUPTED };

// Asks the reader for more bytes, unless a request is still out from a wait
// that a Ctrl-C ended, and waits for them or for a Ctrl-C. A Ctrl-C pending
// when the wait begins, or arriving during it, is taken here.
static ReadResult read_more() {
  if (!start_reader()) return READ_END;
  if (take_console_break()) return READ_INTERRUPTED;
  if (!request_outstanding) {
    DWORD room = DWORD(sizeof console_input.bytes - console_input.length);
    request_size = room < sizeof chunk ? room : DWORD(sizeof chunk);
    request_outstanding = true;
    SetEvent(request_event);
  }
  HANDLE events[2] = {reply_event, ctrl_c_event};
  for (;;) {
    DWORD which = WaitForMultipleObjects(2, events, FALSE, INFINITE);
    if (which == WAIT_OBJECT_0) {
      request_outstanding = false;
      if (reply_length == 0) return input_is_console ? READ_NOTHING : READ_END;
      std::memcpy(console_input.bytes + console_input.length, chunk, reply_length);
      console_input.length += reply_length;
      return READ_DATA;
    }
    if (which != WAIT_OBJECT_0 + 1) return READ_END;
    ResetEvent(ctrl_c_event);
    // A Ctrl-C that something else has taken already is no concern of the read.
    if (take_console_break()) return READ_INTERRUPTED;
  }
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
      if (input_is_console) write_console("\n", 1);
    }
  }
}

static void write_all(const char* bytes, size_t length) {
  while (length > 0) {
    DWORD written = 0;
    // A closed console has nobody left to tell.
    if (!WriteFile(output_handle, bytes, DWORD(length), &written, nullptr) || written == 0) return;
    bytes += written;
    length -= written;
  }
}

void send_console_text(const char* text, size_t length) {
  char buffer[1024];
  size_t used = 0;
  for (size_t i = 0; i < length; i++) {
    if (text[i] == '\n') buffer[used++] = '\r';
    buffer[used++] = text[i];
    if (used >= sizeof buffer - 1) {
      write_all(buffer, used);
      used = 0;
    }
  }
  write_all(buffer, used);
}
