// The screen window under X11. A thread of its own opens the one display
// connection, owns the window, its fonts and its off-screen picture, and paints
// the grid from window_cells; the main thread only stores cells, raises a flag
// and, when the flag was clear, writes one wake-up to an eventfd. With no
// display set there is neither the thread nor any of the window libraries.
//
// The file runs from the main thread's side (shared state and the calls of
// screen_window.h) to the window thread's: characters, fonts, the window,
// painting, events and the loop that ties them together.
#include "device/screen_window.h"

#include <X11/Xatom.h>
#include <dlfcn.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/select.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <thread>

#include "device/platform_support.h"
#include "device/shift_jis.h"
#include "device/x11/x11_calls.h"
#include "device/x11/x11_window.h"

// ---------------------------------------------------------------------------
// The main thread's side

// Set by destroy_screen_window; the window thread leaves its loop when it sees it.
static std::atomic<bool> destroy_requested{false};

// Raised by the window thread once its window is up and its event loop runs.
// Before that it may be deep in loading libraries, opening the display or
// reading fontconfig's configuration, which takes tens of milliseconds.
static std::atomic<bool> window_set_up{false};

// True from the start of the window thread, when there is a display to open,
// until it ends: while it runs, a window is up or on its way.
static std::atomic<bool> window_thread_running{false};

// The eventfd that wakes the window thread from its select(); -1 before start.
static int wake_fd = -1;

// The window thread, and a flag it raises under the mutex as its last act, so
// that destroy_screen_window can wait for it with a time limit.
static std::thread window_thread_handle;
static std::mutex thread_end_mutex;
static std::condition_variable thread_end_signal;
static bool thread_ended = false;

static void window_thread();

bool screen_window_possible() { return window_thread_running.load(std::memory_order_relaxed); }

void wake_window_thread() {
  if (wake_fd < 0) return;
  uint64_t one = 1;
  // A full counter (never reached) or an interrupted write only loses a wake-up
  // that an earlier one has already delivered.
  ssize_t written = write(wake_fd, &one, sizeof one);
  (void)written;
}

// ---------------------------------------------------------------------------
// The window libraries, opened only when there is a display to show a window on

X11Calls x11;

// The shared objects by their ABI names, which change only when their calls
// change meaning. Nothing links them, so a package must name them itself.
constexpr const char* x11_libraries[] = {
    "libX11.so.6",         // LIBRARY_X11
    "libXi.so.6",          // LIBRARY_XI
    "libXft.so.2",         // LIBRARY_XFT
    "libfontconfig.so.1",  // LIBRARY_FONTCONFIG
};
static_assert(sizeof x11_libraries / sizeof x11_libraries[0] == LIBRARY_FONTCONFIG + 1,
              "one shared object per X11Library");

bool load_x11_calls() {
  void* handles[sizeof x11_libraries / sizeof x11_libraries[0]];
  for (size_t i = 0; i < sizeof x11_libraries / sizeof x11_libraries[0]; i++) {
    // Never closed: Xlib and fontconfig keep state that lives until the exit.
    handles[i] = dlopen(x11_libraries[i], RTLD_NOW | RTLD_LOCAL);
    if (handles[i] == nullptr) return false;
  }
  bool complete = true;
#define X11_CALL_LOOKUP(library, name)                                           \
  x11.name = reinterpret_cast<decltype(x11.name)>(dlsym(handles[library], #name)); \
  complete = complete && x11.name != nullptr;
  X11_CALLS(X11_CALL_LOOKUP)
#undef X11_CALL_LOOKUP
  return complete;
}

// Xlib finds the server through DISPLAY; with none set there is no window to
// open, and the run needs neither the thread nor the libraries.
static bool display_is_set() {
  const char* display = std::getenv("DISPLAY");
  return display != nullptr && display[0] != '\0';
}

void start_screen_window() {
  last_char.store(0, std::memory_order_relaxed);
  // The libraries are loaded by the window thread, so that the prompt does
  // not wait for them.
  if (!display_is_set()) return;
  wake_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  // The window thread takes no signals: Ctrl-C must reach the main thread to
  // interrupt its console read, and a SIGPIPE from a dead X connection must
  // stay with nobody.
  sigset_t all, previous;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &previous);
  window_thread_running.store(true, std::memory_order_relaxed);
  window_thread_handle = std::thread(window_thread);
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

// The exit does not wait for a window still being set up. Nor may the
// process run its exit handlers while the window thread is inside Xlib or
// fontconfig: Xlib's destructor frees the locks the thread holds. So the
// process ends here, with only the handlers registered for quick_exit, once
// what stdio holds is out.
[[noreturn]] static void end_process_during_set_up() {
  std::fflush(nullptr);
  std::quick_exit(0);
}

void destroy_screen_window() {
  if (!window_thread_handle.joinable()) return;
  destroy_requested.store(true, std::memory_order_relaxed);
  wake_window_thread();
  if (!window_set_up.load(std::memory_order_acquire)) end_process_during_set_up();
  std::unique_lock<std::mutex> lock(thread_end_mutex);
  auto limit = std::chrono::milliseconds(WINDOW_THREAD_EXIT_LIMIT_MS);
  if (thread_end_signal.wait_for(lock, limit, [] { return thread_ended; })) {
    lock.unlock();
    window_thread_handle.join();
  } else {
    // The thread is stuck in a call to an unresponsive server; the end of the
    // process takes its connection and its window with it.
    lock.unlock();
    window_thread_handle.detach();
  }
}

// ---------------------------------------------------------------------------
// Everything below runs on the window thread only.

// Changes that keep coming are painted at most this often, about once a frame.
constexpr std::chrono::milliseconds PAINT_INTERVAL(16);

// How long the window waits, before it is first shown, for a window manager to
// say how wide its frame will be.
constexpr int FRAME_EXTENTS_WAIT_MS = 200;

// A font with Japanese glyphs at one cell per double-byte character; any
// monospace font stands in where no Japanese one is installed. Fonts taller
// than a cell at this size are opened smaller, to fit it.
constexpr const char* CELL_FONT = "monospace:lang=ja:pixelsize=16";

// The GETA MARK, the customary stand-in in Japanese text for a character that
// cannot be shown: drawn for codes that code page 932 does not define.
constexpr FcChar32 REPLACEMENT_CHAR = 0x3013;

// Fallback fonts are opened only for characters the main font lacks; a few
// cover everything code page 932 holds.
constexpr int MAX_FALLBACK_FONTS = 8;

// A cell code's font: 0 the main font, 1..MAX_FALLBACK_FONTS a fallback.
constexpr uint8_t FONT_UNKNOWN = 0xFF;  // not looked up yet
constexpr uint8_t FONT_NONE = 0xFE;     // no installed font has the character

// How a cell code is drawn, looked up on its first paint: the font, and
// whether the glyph's ink would reach out of its cell, so that it is drawn
// clipped to the cell.
struct CodeGlyph {
  uint8_t font;  // FONT_UNKNOWN until looked up
  bool clipped;
};

// The outer frame a window manager draws around the window.
struct FrameExtents {
  long left, right, top, bottom;
  bool operator==(const FrameExtents& other) const {
    return left == other.left && right == other.right && top == other.top && bottom == other.bottom;
  }
};

struct WindowThreadState {
  Display* display;               // the one connection, opened and closed by this thread
  int screen;                     // its default screen
  Window root;                    // that screen's root window
  Window window;                  // the screen window; 0 before creation
  int width, height;              // the window's inside size, as last configured
  FrameExtents frame;             // the frame the window's size was last fitted to
  int fitted_width, fitted_height;  // the inside size chosen for that frame
  Pixmap pixmap;                  // off-screen picture of the window's size
  int pixmap_width, pixmap_height;  // its size
  XftDraw* draw;                  // Xft's drawing context on the pixmap
  GC copy_gc;                     // copies the pixmap to the window
  XftFont* fonts[1 + MAX_FALLBACK_FONTS];  // the main font, then fallbacks as opened
  int baselines[1 + MAX_FALLBACK_FONTS];   // each font's baseline below a cell's top edge
  int font_count;                 // fonts opened so far
  FcPattern* font_pattern;        // the main font's request, configured, for fallbacks
  FcFontSet* fallback_candidates; // every installed font by closeness; built on first need
  XftColor gray, white, black;    // the client area, the grid and the ink
  bool have_raw_keys;             // the server sends raw key events
  Atom wm_delete_window, net_wm_name, utf8_string, net_supported,
      net_request_frame_extents, net_frame_extents, net_active_window;
};

static WindowThreadState state;

// The character each cell code shows, 0 for a blank cell. A double-byte
// code is converted on its first paint (char_for_code); until then it holds
// 0, which no double-byte code converts to.
static uint32_t code_chars[65536];

// How each cell code is drawn.
static CodeGlyph code_glyphs[65536];

// Set by the I/O error handler: the server has gone, and the event loop ends.
static bool connection_lost = false;

// ---------------------------------------------------------------------------
// Characters: cell codes to Unicode, each once, through the Shift_JIS table

// The character of the double-byte [code], or REPLACEMENT_CHAR when code
// page 932 has none for it.
static uint32_t convert_double_byte(uint16_t code) {
  int32_t character = shift_jis_character(code);
  return character >= 0x20 ? uint32_t(character) : REPLACEMENT_CHAR;
}

static void build_code_chars() {
  for (unsigned code = 0; code < 256; code++) {
    if (code < 0x20 || code == 0x7F) code_chars[code] = 0;  // control codes draw blank
    else if (code < 0x7F) code_chars[code] = code;
    else if (is_half_width_katakana(uint8_t(code))) code_chars[code] = 0xFF61 + (code - 0xA1);
    else code_chars[code] = REPLACEMENT_CHAR;  // a lone lead byte, or a byte with no character
  }
  for (CodeGlyph& glyph : code_glyphs) glyph = {FONT_UNKNOWN, false};
}

// The character [code] shows, 0 for a blank cell. Of the 15,360 double-byte
// codes a screen shows a few hundred at most, so each is converted when it
// is first painted rather than all of them before the first paint.
static uint32_t char_for_code(uint16_t code) {
  if (code_chars[code] == 0 && code >= 256) code_chars[code] = convert_double_byte(code);
  return code_chars[code];
}

// ---------------------------------------------------------------------------
// Fonts: the main font and a cached fallback for what it lacks

// [pattern] opened at [size] pixels, or null.
static XftFont* open_at_size(FcPattern* pattern, double size) {
  FcPattern* sized = x11.FcPatternDuplicate(pattern);
  if (!sized) return nullptr;
  x11.FcPatternDel(sized, FC_PIXEL_SIZE);
  x11.FcPatternAddDouble(sized, FC_PIXEL_SIZE, size);
  XftFont* font = x11.XftFontOpenPattern(state.display, sized);  // which then owns the pattern
  if (!font) x11.FcPatternDestroy(sized);
  return font;
}

// Opens [pattern] (a font request configured for rendering; destroyed here)
// as fonts[font_count]. A font whose ascent and descent add up to more than a
// cell at 16 pixels (IPAGothic: 15 and 2, DejaVu Sans Mono: 15 and 4) is
// opened smaller in proportion, so that its glyphs fit the cell and its
// box-drawing lines meet those of the cells beside.
static bool open_cell_font(FcPattern* pattern) {
  double size = CELL_PIXELS;
  XftFont* font = open_at_size(pattern, size);
  // Metrics are rounded up, so one pass may leave a pixel too many.
  for (int pass = 0; pass < 2 && font && font->ascent + font->descent > CELL_PIXELS; pass++) {
    size = size * CELL_PIXELS / (font->ascent + font->descent);
    XftFont* smaller = open_at_size(pattern, size);
    if (!smaller) break;
    x11.XftFontClose(state.display, font);
    font = smaller;
  }
  x11.FcPatternDestroy(pattern);
  if (!font) return false;
  // Descenders stay in their own cell whatever is left over.
  int baseline = font->ascent + font->descent <= CELL_PIXELS ? font->ascent : CELL_PIXELS - font->descent;
  state.fonts[state.font_count] = font;
  state.baselines[state.font_count] = baseline < 1 ? 1 : baseline;
  state.font_count++;
  return true;
}

static bool open_main_font() {
  state.font_pattern = x11.FcNameParse(reinterpret_cast<const FcChar8*>(CELL_FONT));
  if (!state.font_pattern) return false;
  x11.FcConfigSubstitute(nullptr, state.font_pattern, FcMatchPattern);
  x11.XftDefaultSubstitute(state.display, state.screen, state.font_pattern);
  FcResult result;
  FcPattern* match = x11.FcFontMatch(nullptr, state.font_pattern, &result);
  return match && open_cell_font(match);
}

// Opens the closest installed font that has [character], or returns FONT_NONE.
static uint8_t open_fallback_font(FcChar32 character) {
  if (state.font_count > MAX_FALLBACK_FONTS) return FONT_NONE;
  if (!state.fallback_candidates) {
    FcResult result;
    state.fallback_candidates = x11.FcFontSort(nullptr, state.font_pattern, FcTrue, nullptr, &result);
    if (!state.fallback_candidates) return FONT_NONE;
  }
  for (int i = 0; i < state.fallback_candidates->nfont; i++) {
    FcPattern* candidate = state.fallback_candidates->fonts[i];
    FcCharSet* charset;
    if (x11.FcPatternGetCharSet(candidate, FC_CHARSET, 0, &charset) != FcResultMatch) continue;
    if (!x11.FcCharSetHasChar(charset, character)) continue;
    FcPattern* prepared = x11.FcFontRenderPrepare(nullptr, state.font_pattern, candidate);
    if (prepared && open_cell_font(prepared)) return uint8_t(state.font_count - 1);
  }
  return FONT_NONE;
}

static uint8_t find_font(FcChar32 character) {
  for (int i = 0; i < state.font_count; i++) {
    if (x11.XftCharExists(state.display, state.fonts[i], character)) return uint8_t(i);
  }
  return open_fallback_font(character);
}

// The font that draws [code]'s character, and whether its glyph must be
// clipped to the cell, looked up once per code; a character no font has
// falls back to the replacement mark.
static const CodeGlyph& glyph_for_code(uint16_t code) {
  CodeGlyph& glyph = code_glyphs[code];
  if (glyph.font != FONT_UNKNOWN) return glyph;
  glyph.font = find_font(char_for_code(code));
  if (glyph.font == FONT_NONE && code_chars[code] != REPLACEMENT_CHAR) {
    code_chars[code] = REPLACEMENT_CHAR;
    glyph.font = find_font(REPLACEMENT_CHAR);
  }
  if (glyph.font == FONT_NONE) return glyph;
  XGlyphInfo ink;
  FcChar32 character = code_chars[code];
  x11.XftTextExtents32(state.display, state.fonts[glyph.font], &character, 1, &ink);
  // The ink's top left corner is (-x, -y) from the origin, which is on the
  // baseline at the cell's left edge.
  int left = -ink.x, top = state.baselines[glyph.font] - ink.y;
  glyph.clipped = left < 0 || top < 0 || left + ink.width > CELL_PIXELS || top + ink.height > CELL_PIXELS;
  return glyph;
}

// ---------------------------------------------------------------------------
// Error handling

// Errors of single requests (a window gone between two calls) are expected
// and harmless; the default handler would end the process.
static int ignore_x_error(Display*, XErrorEvent*) { return 0; }

#ifdef KIPLO_HAVE_IO_ERROR_EXIT_HANDLER
// The connection is gone. Returning from both handlers leaves the connection
// marked broken, so that every later call on it returns at once without a
// request, and the event loop sees the flag and lets the window go.
static int note_connection_lost(Display*) {
  connection_lost = true;
  return 0;
}
static void stay_alive(Display*, void*) {}
#else
// Without an exit handler Xlib ends the process once the I/O error handler
// returns, so the handler does not return: it jumps back into the window
// thread's body, which gives up the connection without another X call.
static jmp_buf connection_lost_jump;
static int note_connection_lost(Display*) {
  connection_lost = true;
  longjmp(connection_lost_jump, 1);
}
#endif

// ---------------------------------------------------------------------------
// The window

static Atom intern(const char* name) { return x11.XInternAtom(state.display, name, False); }

static void intern_atoms() {
  state.wm_delete_window = intern("WM_DELETE_WINDOW");
  state.net_wm_name = intern("_NET_WM_NAME");
  state.utf8_string = intern("UTF8_STRING");
  state.net_supported = intern("_NET_SUPPORTED");
  state.net_request_frame_extents = intern("_NET_REQUEST_FRAME_EXTENTS");
  state.net_frame_extents = intern("_NET_FRAME_EXTENTS");
  state.net_active_window = intern("_NET_ACTIVE_WINDOW");
}

// A property of a window as Xlib hands it over, in 32-bit items that it
// stores each in a long; Xlib's copy is freed with it.
struct WindowProperty {
  unsigned char* data = nullptr;
  unsigned long count = 0;  // items, 0 when the property is missing or of another type or format
  ~WindowProperty() {
    if (data) x11.XFree(data);
  }
  const long* items() const { return reinterpret_cast<const long*>(data); }
};

// Reads at most [most] items of [type] of [property] of [window] into [read].
static void read_property(Window window, Atom property, Atom type, long most, WindowProperty* read) {
  Atom actual_type;
  int format;
  unsigned long after;
  if (x11.XGetWindowProperty(state.display, window, property, 0, most, False, type, &actual_type, &format,
                             &read->count, &after, &read->data) != Success ||
      read->data == nullptr || format != 32)
    read->count = 0;
}

// True when the window manager lists [feature] among what it supports; with
// no window manager nothing is listed.
static bool window_manager_supports(Atom feature) {
  WindowProperty supported;
  read_property(state.root, state.net_supported, XA_ATOM, 4096, &supported);
  for (unsigned long i = 0; i < supported.count; i++)
    if (Atom(supported.items()[i]) == feature) return true;
  return false;
}

static bool read_frame_extents(FrameExtents* frame) {
  WindowProperty extents;
  read_property(state.window, state.net_frame_extents, XA_CARDINAL, 4, &extents);
  if (extents.count != 4) return false;
  const long* values = extents.items();
  *frame = {values[0], values[1], values[2], values[3]};
  return true;
}

// Sizes the window so that [frame] and the window together are the outer size.
static void fit_to_frame(const FrameExtents& frame) {
  int width = WINDOW_OUTER_WIDTH - int(frame.left + frame.right);
  int height = WINDOW_OUTER_HEIGHT - int(frame.top + frame.bottom);
  if (width < 1 || height < 1) return;
  state.frame = frame;
  state.fitted_width = width;
  state.fitted_height = height;
  x11.XResizeWindow(state.display, state.window, unsigned(width), unsigned(height));
}

// Asks the window manager, before the window is shown, how wide its frame
// will be, and waits a short while for the answer.
static void fit_to_announced_frame() {
  if (!window_manager_supports(state.net_request_frame_extents)) return;
  XEvent request{};
  request.xclient.type = ClientMessage;
  request.xclient.window = state.window;
  request.xclient.message_type = state.net_request_frame_extents;
  request.xclient.format = 32;
  x11.XSendEvent(state.display, state.root, False, SubstructureNotifyMask | SubstructureRedirectMask,
             &request);
  x11.XFlush(state.display);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(FRAME_EXTENTS_WAIT_MS);
  for (;;) {
    XEvent event;
    // Only our property changes are taken; every other event stays queued.
    while (x11.XCheckTypedWindowEvent(state.display, state.window, PropertyNotify, &event)) {
      FrameExtents frame;
      if (event.xproperty.atom == state.net_frame_extents && read_frame_extents(&frame)) {
        fit_to_frame(frame);
        return;
      }
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || connection_lost) return;
    pollfd connection{ConnectionNumber(state.display), POLLIN, 0};
    poll(&connection, 1, int(left.count()));
  }
}

// A frame that changes after the window is shown (the window manager drew a
// different one than it announced) is fitted again, unless the user has
// resized the window since.
static void refit_to_frame() {
  FrameExtents frame;
  if (!read_frame_extents(&frame) || frame == state.frame) return;
  bool never_fitted = state.fitted_width == 0;
  bool still_fitted = state.width == state.fitted_width && state.height == state.fitted_height;
  bool still_default = state.width == WINDOW_OUTER_WIDTH && state.height == WINDOW_OUTER_HEIGHT;
  if (never_fitted ? still_default : still_fitted) fit_to_frame(frame);
}

static void set_window_names() {
  x11.XStoreName(state.display, state.window, WINDOW_TITLE);
  x11.XChangeProperty(state.display, state.window, state.net_wm_name, state.utf8_string, 8,
                  PropModeReplace, reinterpret_cast<const unsigned char*>(WINDOW_TITLE),
                  int(sizeof WINDOW_TITLE - 1));
  // The hint's fields are not const, but XSetClassHint only reads them.
  char* class_name = const_cast<char*>(WINDOW_CLASS);
  XClassHint class_hint{class_name, class_name};
  x11.XSetClassHint(state.display, state.window, &class_hint);
  XWMHints wm_hints{};
  wm_hints.flags = InputHint | StateHint;
  wm_hints.input = True;
  wm_hints.initial_state = NormalState;
  x11.XSetWMHints(state.display, state.window, &wm_hints);
  // Taking part in WM_DELETE_WINDOW turns the close button into a message,
  // which the event loop ignores; without it the window manager would kill
  // the connection.
  x11.XSetWMProtocols(state.display, state.window, &state.wm_delete_window, 1);
}

static void alloc_color(unsigned short level, XftColor* color) {
  XRenderColor value{level, level, level, 0xFFFF};
  x11.XftColorAllocValue(state.display, DefaultVisual(state.display, state.screen),
                     DefaultColormap(state.display, state.screen), &value, color);
}

// (Re)makes the off-screen picture when the window's size has changed.
static void fit_pixmap() {
  if (state.pixmap && state.pixmap_width == state.width && state.pixmap_height == state.height) return;
  Pixmap fresh = x11.XCreatePixmap(state.display, state.window, unsigned(state.width),
                               unsigned(state.height), unsigned(DefaultDepth(state.display, state.screen)));
  if (state.draw) x11.XftDrawChange(state.draw, fresh);
  else state.draw = x11.XftDrawCreate(state.display, fresh, DefaultVisual(state.display, state.screen),
                                  DefaultColormap(state.display, state.screen));
  if (state.pixmap) x11.XFreePixmap(state.display, state.pixmap);
  state.pixmap = fresh;
  state.pixmap_width = state.width;
  state.pixmap_height = state.height;
}

static bool create_screen_window() {
  if (!open_main_font()) return false;
  intern_atoms();
  state.width = WINDOW_OUTER_WIDTH;
  state.height = WINDOW_OUTER_HEIGHT;
  XSetWindowAttributes attributes{};
  // No background: every pixel is painted from the pixmap, so the server has
  // nothing to clear first and a resize does not flash.
  attributes.background_pixmap = None;
  attributes.event_mask = ExposureMask | KeyPressMask | StructureNotifyMask | FocusChangeMask |
                          PropertyChangeMask;
  state.window = x11.XCreateWindow(state.display, state.root, 0, 0, unsigned(state.width),
                               unsigned(state.height), 0, CopyFromParent, InputOutput, CopyFromParent,
                               CWBackPixmap | CWEventMask, &attributes);
  if (!state.window) return false;
  set_window_names();
  alloc_color(0x8080, &state.gray);
  alloc_color(0xFFFF, &state.white);
  alloc_color(0x0000, &state.black);
  state.copy_gc = x11.XCreateGC(state.display, state.window, 0, nullptr);
  // The root's property changes tell of the active window moving elsewhere.
  x11.XSelectInput(state.display, state.root, PropertyChangeMask);
  state.have_raw_keys = keypad_start(state.display);
  window_exists.store(true, std::memory_order_relaxed);
  fit_to_announced_frame();
  x11.XMapWindow(state.display, state.window);
  return true;
}

// Destroys the window and frees what was made for it, as far as it got made.
static void close_screen_window() {
  window_exists.store(false, std::memory_order_relaxed);
  if (state.window) x11.XDestroyWindow(state.display, state.window);
  if (state.draw) x11.XftDrawDestroy(state.draw);
  if (state.pixmap) x11.XFreePixmap(state.display, state.pixmap);
  if (state.copy_gc) x11.XFreeGC(state.display, state.copy_gc);
  for (int i = 0; i < state.font_count; i++) x11.XftFontClose(state.display, state.fonts[i]);
  if (state.fallback_candidates) x11.FcFontSetDestroy(state.fallback_candidates);
  if (state.font_pattern) x11.FcPatternDestroy(state.font_pattern);
}

// ---------------------------------------------------------------------------
// Painting

// Draws the whole window into the pixmap and copies it over in one request,
// so the window never shows a half-drawn grid.
static void paint_screen() {
  take_repaint_request();
  fit_pixmap();
  // Every cell is a square of CELL_PIXELS, whatever the fonts.
  constexpr int SIDE = CELL_PIXELS;
  GridOrigin origin = grid_origin(state.width, state.height, SIDE, SIDE);
  int left = origin.left, right = left + SCREEN_COLUMNS * SIDE;
  int top = origin.top, bottom = top + SCREEN_ROWS * SIDE;
  x11.XftDrawRect(state.draw, &state.gray, 0, 0, unsigned(state.width), unsigned(state.height));
  x11.XftDrawRect(state.draw, &state.white, left, top, unsigned(right - left), unsigned(bottom - top));
  XftCharFontSpec glyphs[SCREEN_COLUMNS * SCREEN_ROWS];
  int count = 0;
  for (int row = 0; row < SCREEN_ROWS; row++) {
    for (int column = 0; column < SCREEN_COLUMNS; column++) {
      uint16_t code = window_cells[column][row].load(std::memory_order_relaxed);
      if (char_for_code(code) == 0) continue;
      const CodeGlyph& glyph = glyph_for_code(code);
      if (glyph.font == FONT_NONE) continue;
      XftCharFontSpec placed{state.fonts[glyph.font], code_chars[code], short(left + column * SIDE),
                           short(top + row * SIDE + state.baselines[glyph.font])};
      if (!glyph.clipped) {
        glyphs[count++] = placed;
        continue;
      }
      // Rare: a glyph larger than a cell, drawn on its own within the cell.
      XRectangle cell{short(left + column * SIDE), short(top + row * SIDE), SIDE, SIDE};
      x11.XftDrawSetClipRectangles(state.draw, 0, 0, &cell, 1);
      x11.XftDrawCharFontSpec(state.draw, &state.black, &placed, 1);
      x11.XftDrawSetClip(state.draw, nullptr);
    }
  }
  x11.XftDrawCharFontSpec(state.draw, &state.black, glyphs, count);
  x11.XCopyArea(state.display, state.pixmap, state.window, state.copy_gc, 0, 0, unsigned(state.width),
            unsigned(state.height), 0, 0);
  x11.XFlush(state.display);
  window_paint_count.fetch_add(1, std::memory_order_relaxed);
}

// ---------------------------------------------------------------------------
// Events and the loop

// Handles one event; returns true when the window needs painting.
static bool handle_event(XEvent* event) {
  if (keypad_handle_event(state.display, event)) return false;
  switch (event->type) {
    case Expose:
      return event->xexpose.count == 0;
    case ConfigureNotify:
      if (event->xconfigure.window != state.window) return false;
      if (event->xconfigure.width == state.width && event->xconfigure.height == state.height) return false;
      state.width = event->xconfigure.width;
      state.height = event->xconfigure.height;
      return true;
    case KeyPress: {
      char text[8];
      KeySym keysym;
      if (x11.XLookupString(&event->xkey, text, sizeof text, &keysym, nullptr) == 1)
        last_char.store(uint16_t(static_cast<unsigned char>(text[0])), std::memory_order_relaxed);
      return false;
    }
    case FocusIn:
    case FocusOut:
      keypad_read_keyboard(state.display);
      return false;
    case PropertyNotify:
      if (event->xproperty.window == state.root && event->xproperty.atom == state.net_active_window)
        keypad_read_keyboard(state.display);
      else if (event->xproperty.window == state.window && event->xproperty.atom == state.net_frame_extents)
        refit_to_frame();
      return false;
    case ClientMessage:
      // WM_DELETE_WINDOW: the user cannot close the screen; nothing to do.
      return false;
    default:
      return false;
  }
}

static void take_wake_ups() {
  uint64_t count;
  ssize_t got = read(wake_fd, &count, sizeof count);
  (void)got;
}

// Without raw key events the keyboard is read this often instead.
constexpr std::chrono::milliseconds KEYBOARD_POLL_INTERVAL(20);

static void run_event_loop() {
  using clock = std::chrono::steady_clock;
  clock::time_point last_paint = clock::now() - PAINT_INTERVAL;
  bool exposed = false;
  int connection = ConnectionNumber(state.display);
  while (!destroy_requested.load(std::memory_order_relaxed)) {
    // Events already read into Xlib's queue do not make the socket readable.
    while (!connection_lost && x11.XPending(state.display)) {
      XEvent event;
      x11.XNextEvent(state.display, &event);
      if (handle_event(&event)) exposed = true;
    }
    if (connection_lost) return;
    bool due = exposed || repaint_requested.load(std::memory_order_relaxed);
    clock::duration wait = clock::duration::max();
    if (due) {
      clock::time_point now = clock::now();
      if (now - last_paint >= PAINT_INTERVAL) {
        paint_screen();
        last_paint = now;
        exposed = false;
        continue;
      }
      wait = last_paint + PAINT_INTERVAL - now;
    }
    if (!state.have_raw_keys && wait > KEYBOARD_POLL_INTERVAL) wait = KEYBOARD_POLL_INTERVAL;
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(connection, &readable);
    FD_SET(wake_fd, &readable);
    timeval timeout{};
    bool timed = wait != clock::duration::max();
    if (timed) {
      auto microseconds = std::chrono::duration_cast<std::chrono::microseconds>(wait).count();
      timeout.tv_sec = long(microseconds / 1000000);
      timeout.tv_usec = long(microseconds % 1000000);
    }
    int ready = select((connection > wake_fd ? connection : wake_fd) + 1, &readable, nullptr,
                       nullptr, timed ? &timeout : nullptr);
    if (ready > 0 && FD_ISSET(wake_fd, &readable)) take_wake_ups();
    if (!state.have_raw_keys) keypad_read_keyboard(state.display);
  }
}

// Weak, so that only a test build that brings its own replaces it.
__attribute__((weak)) void hold_window_creation() {}

static void run_window(Display* display) {
  state.display = display;
  state.screen = DefaultScreen(display);
  state.root = RootWindow(display, state.screen);
  build_code_chars();
  hold_window_creation();
  if (create_screen_window()) {
    window_set_up.store(true, std::memory_order_release);
    run_event_loop();
  }
  close_screen_window();
  x11.XCloseDisplay(display);
  // Nothing else in the process uses fontconfig; releasing its configuration
  // leaves a leak checker nothing to report.
  x11.FcFini();
}

// The window thread's last act, however it ends.
static void finish_window_thread() {
  window_exists.store(false, std::memory_order_relaxed);
  window_thread_running.store(false, std::memory_order_relaxed);
  keypad_release_all();
  std::lock_guard<std::mutex> lock(thread_end_mutex);
  thread_ended = true;
  thread_end_signal.notify_all();
}

static void window_thread() {
  if (!load_x11_calls()) {
    finish_window_thread();
    return;
  }
  x11.XSetErrorHandler(ignore_x_error);
  x11.XSetIOErrorHandler(note_connection_lost);
  Display* display = x11.XOpenDisplay(nullptr);
  if (display) {
#ifdef KIPLO_HAVE_IO_ERROR_EXIT_HANDLER
    // After a lost connection the calls that free the window's resources make
    // no requests; they only release memory.
    x11.XSetIOErrorExitHandler(display, stay_alive, nullptr);
    run_window(display);
#else
    // After the jump the connection is abandoned as it is: a further call on
    // it would raise the I/O error again, with no way back this time.
    if (setjmp(connection_lost_jump) == 0) run_window(display);
#endif
  }
  finish_window_thread();
}
