// The console at a POSIX terminal: libedit edits each line and keeps the
// history, and at a UTF-8 terminal typed lines are converted to code page 932
// and console output back, with the one Shift_JIS table (shift_jis.h). The
// file runs from setting up, through reading and writing, to file names.
//
// The user's LC_CTYPE is put in force on this thread only while libedit runs,
// through uselocale: libedit needs it to take multibyte characters apart, and
// everything else in the process keeps the C locale it has always had.
#include "device/posix/console_terminal_posix.h"

#include <cerrno>
#include <climits>
#include <dlfcn.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <histedit.h>
#include <langinfo.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

#include "device/posix/console_output_posix.h"
#include "device/posix/signal_wait_posix.h"
#include "device/shift_jis.h"

struct TerminalConsole {
  EditLine* editor;               // the line editor on standard input and output
  History* history;               // this session's lines and those loaded from the file
  locale_t user_locale;           // the user's LC_CTYPE, in force only while libedit runs
  bool utf8;                      // the terminal speaks UTF-8, and text is converted
  char history_path[PATH_MAX];    // the history file, empty when there is none
  unsigned char pending_lead;     // a lead byte written without its trail byte yet, or 0
};

static TerminalConsole terminal;

// libedit is opened only once both ends are found to be a terminal, so that a
// run from a pipe or a file loads neither it nor what it pulls in (libtinfo,
// libbsd). Nothing links it; the package names it as a dependency by hand.
struct EditLineCalls {
  decltype(&::el_init) el_init;
  decltype(&::el_set) el_set;
  decltype(&::el_gets) el_gets;
  decltype(&::el_resize) el_resize;
  decltype(&::history_init) history_init;
  decltype(&::history) history;
};
static EditLineCalls editline;

// False when the library or one of its calls is missing; the console then
// reads plain lines, as from a pipe.
static bool load_editline() {
  // Never closed: the editor lives until the exit.
  void* library = dlopen("libedit.so.2", RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return false;
#define EDITLINE_LOOKUP(name) \
  editline.name = reinterpret_cast<decltype(editline.name)>(dlsym(library, #name))
  EDITLINE_LOOKUP(el_init);
  EDITLINE_LOOKUP(el_set);
  EDITLINE_LOOKUP(el_gets);
  EDITLINE_LOOKUP(el_resize);
  EDITLINE_LOOKUP(history_init);
  EDITLINE_LOOKUP(history);
#undef EDITLINE_LOOKUP
  return editline.el_init && editline.el_set && editline.el_gets && editline.el_resize &&
         editline.history_init && editline.history;
}

// ---------------------------------------------------------------------------
// Setting up

// The console prints "OK" itself, once; a line is read with no prompt.
static char* no_prompt(EditLine*) {
  static char empty[] = "";
  return empty;
}

// Appends [part] to [path] of PATH_MAX bytes; false when it does not fit.
static bool append_path(char* path, const char* part) {
  size_t used = std::strlen(path);
  size_t wanted = std::strlen(part);
  if (used + wanted >= PATH_MAX) return false;
  std::memcpy(path + used, part, wanted + 1);
  return true;
}

// Creates every directory on the way to the file [path] that does not exist
// yet, private to the user as the state directory should be.
static void make_parent_directories(char* path) {
  for (char* slash = std::strchr(path + 1, '/'); slash != nullptr; slash = std::strchr(slash + 1, '/')) {
    *slash = '\0';
    mkdir(path, 0700);  // one that exists already, or cannot be made, is left to the file's own failure
    *slash = '/';
  }
}

// Finds the history file in the user's state directory. These two variables
// are the only ones read; with neither there is only the session's history.
static void find_history_path() {
  char* path = terminal.history_path;
  path[0] = '\0';
  const char* state = std::getenv("XDG_STATE_HOME");
  const char* home = std::getenv("HOME");
  bool found;
  if (state != nullptr && state[0] == '/')  // a relative one is to be ignored
    found = append_path(path, state) && append_path(path, "/kiplo/history");
  else if (home != nullptr && home[0] == '/')
    found = append_path(path, home) && append_path(path, "/.local/state/kiplo/history");
  else
    found = false;
  if (!found) {
    path[0] = '\0';
    return;
  }
  make_parent_directories(path);
}

static void open_history() {
  terminal.history = editline.history_init();
  if (terminal.history == nullptr) return;
  HistEvent event;
  editline.history(terminal.history, &event, H_SETSIZE, CONSOLE_HISTORY_LINES);
  editline.history(terminal.history, &event, H_SETUNIQUE, 1);  // the same line twice in a row is kept once
  find_history_path();
  // A file that is missing, unreadable or not a history file leaves the history empty.
  if (terminal.history_path[0] != '\0')
    editline.history(terminal.history, &event, H_LOAD, terminal.history_path);
}

// The keys a user of other line editors expects, where libedit's emacs
// bindings differ or its terminal description may not know the key.
static void bind_keys() {
  EditLine* editor = terminal.editor;
  editline.el_set(editor, EL_BIND, "^W", "ed-delete-prev-word", nullptr);
  editline.el_set(editor, EL_BIND, "^U", "vi-kill-line-prev", nullptr);
  editline.el_set(editor, EL_BIND, "\033[H", "ed-move-to-beg", nullptr);
  editline.el_set(editor, EL_BIND, "\033[F", "ed-move-to-end", nullptr);
  editline.el_set(editor, EL_BIND, "\033[1~", "ed-move-to-beg", nullptr);
  editline.el_set(editor, EL_BIND, "\033[4~", "ed-move-to-end", nullptr);
  editline.el_set(editor, EL_BIND, "\033[7~", "ed-move-to-beg", nullptr);
  editline.el_set(editor, EL_BIND, "\033[8~", "ed-move-to-end", nullptr);
  editline.el_set(editor, EL_BIND, "\033[3~", "ed-delete-next-char", nullptr);
}

// Waits for one byte of input. A Ctrl-C that comes before the wait or during
// it ends the read with EINTR, and stays pending for read_edited_line.
static int read_terminal_byte(char* byte) {
  if (!wait_for_console_input()) return -1;
  ssize_t count = read(STDIN_FILENO, byte, 1);
  return count > 0 ? 1 : int(count);
}

// libedit's character reader: one character of the user's encoding, 1 when
// one was read, 0 at the end of input, -1 with errno set on a break or an
// error. A byte sequence the locale cannot read is dropped.
static int read_terminal_char(EditLine*, wchar_t* character) {
  char bytes[MB_LEN_MAX];
  size_t count = 0;
  *character = L'\0';
  for (;;) {
    int got = read_terminal_byte(&bytes[count]);
    if (got <= 0) return got;
    count++;
    mbstate_t state;
    std::memset(&state, 0, sizeof state);
    size_t used = mbrtowc(character, bytes, count, &state);
    if (used == size_t(-2) && count < sizeof bytes) continue;
    if (used == size_t(-1) || used == size_t(-2)) {
      count = 0;
      continue;
    }
    return 1;
  }
}

static void flush_pending_lead();

bool open_terminal_console() {
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) return false;
  terminal.user_locale = newlocale(LC_CTYPE_MASK, "", locale_t(0));
  if (terminal.user_locale == locale_t(0)) terminal.user_locale = newlocale(LC_CTYPE_MASK, "C", locale_t(0));
  if (terminal.user_locale == locale_t(0)) return false;
  terminal.utf8 = std::strcmp(nl_langinfo_l(CODESET, terminal.user_locale), "UTF-8") == 0;
  locale_t previous = uselocale(terminal.user_locale);
  terminal.editor = load_editline() ? editline.el_init("kiplo", stdin, stdout, stderr) : nullptr;
  if (terminal.editor != nullptr) {
    editline.el_set(terminal.editor, EL_EDITOR, "emacs");
    editline.el_set(terminal.editor, EL_PROMPT, no_prompt);
    editline.el_set(terminal.editor, EL_GETCFN, read_terminal_char);
    bind_keys();
    open_history();
    if (terminal.history != nullptr)
      editline.el_set(terminal.editor, EL_HIST, editline.history, terminal.history);
  }
  uselocale(previous);
  // A lead byte still waiting at exit is shown like any other lone one, on
  // the quick way out (screen_window.h) too.
  std::atexit(flush_pending_lead);
  std::at_quick_exit(flush_pending_lead);
  return terminal.editor != nullptr;
}

// ---------------------------------------------------------------------------
// Reading a line

// Copies the typed [line] of [length] bytes into [buffer], converted to code
// page 932 at a UTF-8 terminal.
static ConsoleRead store_typed_line(const char* line, size_t length, char* buffer, size_t capacity) {
  if (!terminal.utf8) {
    if (length >= capacity) return CONSOLE_LINE_TOO_LONG;
    std::memcpy(buffer, line, length);
    buffer[length] = '\0';
    return CONSOLE_LINE;
  }
  long made = utf8_to_shift_jis(line, length, buffer, capacity - 1);
  if (made == SHIFT_JIS_TOO_LONG) return CONSOLE_LINE_TOO_LONG;
  if (made < 0) return CONSOLE_LINE_UNCONVERTIBLE;
  buffer[made] = '\0';
  return CONSOLE_LINE;
}

// Keeps a typed line for Up and Down and for the next run. Every line is
// saved as it is entered, so that no way out of the program loses history.
static void remember_line(const char* line) {
  if (terminal.history == nullptr) return;
  HistEvent event;
  editline.history(terminal.history, &event, H_ENTER, line);
  // A file that cannot be written is ignored: the session keeps its history.
  if (terminal.history_path[0] != '\0')
    editline.history(terminal.history, &event, H_SAVE, terminal.history_path);
}

static ConsoleRead read_edited_line(char* buffer, size_t capacity) {
  for (;;) {
    // Without libedit's own signal handlers nothing tells it of a resize.
    editline.el_resize(terminal.editor);
    int count = 0;
    const char* line = editline.el_gets(terminal.editor, &count);
    // The end of the session: libedit has put the terminal back as it was.
    if (line == nullptr && console_end_requested()) {
      write_console_bytes("\n", 1);
      return CONSOLE_END_OF_INPUT;
    }
    if (line == nullptr && count < 0 && errno == EINTR) {
      // Ctrl-C while a line is typed: that line is gone, and so is the break.
      // The terminal does not echo while libedit edits, so the ^C is ours.
      if (console_break_pending()) {
        take_console_break();
        terminal_ctrl_c_echoed.store(false, std::memory_order_relaxed);
        write_console_bytes("^C\n", 3);
      }
      continue;
    }
    // Ctrl-D on an empty line, or a terminal that has gone. libedit has
    // shown the ^D; whatever runs next starts on a line of its own.
    if (line == nullptr || count <= 0) {
      write_console_bytes("\n", 1);
      return CONSOLE_END_OF_INPUT;
    }
    size_t length = size_t(count);
    if (line[length - 1] == '\n') length--;
    if (length > 0 && line[length - 1] == '\r') length--;
    if (length > 0) remember_line(line);
    return store_typed_line(line, length, buffer, capacity);
  }
}

ConsoleRead read_terminal_line(char* buffer, size_t capacity) {
  flush_pending_lead();
  locale_t previous = uselocale(terminal.user_locale);
  ConsoleRead got = read_edited_line(buffer, capacity);
  uselocale(previous);
  return got;
}

// ---------------------------------------------------------------------------
// Writing
//
// Output is taken apart into code page 932 characters and each is sent as
// UTF-8, as every console shows them (take_shown_character): a byte that
// begins no character and a pair that maps to nothing are each shown as one
// "?", so that no raw byte garbles the terminal.
//
// A lead byte at the end of one write waits for the next, since a listing
// writes the text of a remark one byte at a time: a double-byte character in
// a remark reaches us in two writes.

// Bytes gathered for one write to the terminal.
struct Utf8Output {
  char bytes[512];
  size_t length;
};

static void flush_output(Utf8Output* output) {
  write_console_bytes(output->bytes, output->length);
  output->length = 0;
}

static void put_character(Utf8Output* output, uint32_t character) {
  // Four bytes is the longest UTF-8 character.
  if (output->length + 4 > sizeof output->bytes) flush_output(output);
  output->length += put_utf8(character, output->bytes + output->length);
}

static void write_converted(const char* text, size_t length) {
  Utf8Output output;
  output.length = 0;
  size_t next = 0;
  if (terminal.pending_lead != 0 && length > 0) {
    char pair[2] = {char(terminal.pending_lead), text[0]};
    terminal.pending_lead = 0;
    uint32_t character;
    next = take_shown_character(pair, 2, &character) - 1;  // the lead byte was taken before
    put_character(&output, character);
  }
  while (next < length) {
    uint32_t character;
    size_t taken = take_shown_character(text + next, length - next, &character);
    if (taken == 0) {
      terminal.pending_lead = uint8_t(text[next]);
      break;
    }
    put_character(&output, character);
    next += taken;
  }
  flush_output(&output);
}

static void flush_pending_lead() {
  if (terminal.pending_lead == 0) return;
  terminal.pending_lead = 0;
  write_console_bytes("?", 1);
}

void write_terminal(const char* text, size_t length) {
  if (terminal.utf8)
    write_converted(text, length);
  else
    write_console_bytes(text, length);
}

// ---------------------------------------------------------------------------
// File names

const char* terminal_file_name(const char* name, char* out, size_t size) {
  if (!terminal.utf8 || size == 0) return name;
  long made = shift_jis_to_utf8(name, std::strlen(name), out, size - 1);
  if (made < 0) return name;
  out[made] = '\0';
  return out;
}
