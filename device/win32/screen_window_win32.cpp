// The screen window on Windows. A thread of its own registers the class,
// creates the window, installs the key pad's keyboard hook and then only
// dispatches messages; the main thread stores cells and, when the merged
// repaint request was clear, invalidates the window once.
//
// The file runs from the main thread's side (the calls of screen_window.h) to
// the window thread's: fonts and metrics, painting, the window procedure and
// the thread's body.
#include "device/screen_window.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstring>
#include <cwchar>

#include "device/shift_jis.h"
#include "device/win32/win32_window.h"

// ---------------------------------------------------------------------------
// The main thread's side

// Asks the window thread to destroy the window and leave its loop. Posted to
// the window while there is one, so that a modal loop (the user dragging the
// frame) dispatches it too; otherwise to the thread. Any process may post
// this message, so it is obeyed only once destroy_requested says that the
// main thread asked: a stray one would end the window thread, and with it
// the keyboard hook that feeds the break key.
constexpr UINT WM_DESTROY_REQUEST = WM_APP + 1;
static std::atomic<bool> destroy_requested{false};

// The window, once created; null before, after its destruction and when the
// creation failed. Written by the window thread, read by the main thread for
// its repaint requests.
static std::atomic<HWND> window_handle{nullptr};

static HANDLE window_thread_handle = nullptr;
static DWORD window_thread_id = 0;

// Set by the window thread when the window could not be made: none will come.
static std::atomic<bool> window_failed{false};

// Set by the window thread once it has a message queue, so that the destroy
// request cannot be posted before there is a queue to take it.
static HANDLE queue_ready = nullptr;

static DWORD WINAPI window_thread(LPVOID);

bool screen_window_possible() {
  return window_thread_handle != nullptr && !window_failed.load(std::memory_order_relaxed);
}

void wake_window_thread() {
  HWND window = window_handle.load(std::memory_order_acquire);
  if (window) InvalidateRect(window, nullptr, FALSE);
}

void start_screen_window() {
  last_char.store(0, std::memory_order_relaxed);
  queue_ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  window_thread_handle = CreateThread(nullptr, 0, window_thread, nullptr, 0, &window_thread_id);
}

void destroy_screen_window() {
  if (!window_thread_handle) return;
  const DWORD limit = WINDOW_THREAD_EXIT_LIMIT_MS;
  DWORD started = GetTickCount();
  if (queue_ready) WaitForSingleObject(queue_ready, limit);
  destroy_requested.store(true, std::memory_order_release);
  HWND window = window_handle.load(std::memory_order_acquire);
  if (!window || !PostMessageA(window, WM_DESTROY_REQUEST, 0, 0))
    PostThreadMessageA(window_thread_id, WM_DESTROY_REQUEST, 0, 0);
  DWORD spent = GetTickCount() - started;
  // A thread that does not end in time goes with the process.
  WaitForSingleObject(window_thread_handle, spent < limit ? limit - spent : 0);
  CloseHandle(window_thread_handle);
  window_thread_handle = nullptr;
}

// ---------------------------------------------------------------------------
// Everything below runs on the window thread only.

// The faces the cells are drawn with when the system's code page is not 932,
// in the order they are preferred. The cell font is the first that draws a
// letter, a kana and a kanji, fixed-pitch faces taken before the others; a
// character it cannot draw comes from the first face in this order that can.
constexpr const wchar_t* CELL_FACES[] = {
    // Fixed-pitch Japanese faces: Windows' own (the Japanese supplemental
    // fonts), then those that Linux systems have and lend to Wine.
    L"MS Gothic",
    L"IPAGothic",
    L"Noto Sans Mono CJK JP",
    L"VL Gothic",
    L"TakaoGothic",
    L"MS Mincho",
    L"IPAMincho",
    // Proportional Japanese faces: Windows has Yu Gothic in every language
    // since 8.1, and the supplemental fonts add the others.
    L"Yu Gothic",
    L"Meiryo",
    L"MS PGothic",
    L"Noto Sans CJK JP",
    L"IPAPGothic",
    // Fixed-pitch Latin faces, for the letters of a Japanese face that lacks them.
    L"Consolas",
    L"Lucida Console",
    L"Courier New",
    L"DejaVu Sans Mono",
};
constexpr int CELL_FACE_COUNT = int(sizeof CELL_FACES / sizeof CELL_FACES[0]);

// After the named faces, whatever the font mapper offers for Japanese text
// and then for Latin text.
constexpr BYTE MAPPER_CHARSETS[] = {SHIFTJIS_CHARSET, ANSI_CHARSET};
constexpr int FONT_COUNT = CELL_FACE_COUNT + int(sizeof MAPPER_CHARSETS);

// The characters a cell font must draw: a letter, a kana and a kanji.
constexpr wchar_t PROBE_CHARS[] = L"A\x3042\x6F22";

// The GETA MARK, the customary stand-in in Japanese text for a character that
// cannot be shown: drawn for codes that code page 932 does not define, and for
// characters that no face draws.
constexpr wchar_t REPLACEMENT_CHAR = 0x3013;

// A cell code's font: an index into WindowThreadState::fonts, or one of these.
constexpr uint8_t FONT_UNKNOWN = 0xFF;  // not looked up yet
constexpr uint8_t FONT_NONE = 0xFE;     // no face draws it, nor the replacement mark
static_assert(FONT_COUNT < FONT_NONE, "every font has an index below the marks");

// A full-width character: its advance is the cell width on code page 932,
// since the font's widest advance is not to be trusted (Wine reports odd
// values for some fonts).
constexpr wchar_t FULL_WIDTH_CHAR[] = L"\x3042";

struct WindowThreadState {
  HDC memory_dc;                    // draws into bitmap
  HBITMAP bitmap;                   // off-screen picture of the client area's size
  HGDIOBJ first_bitmap;             // what memory_dc held before, given back at the end
  int bitmap_width, bitmap_height;  // its size
  bool convert;                     // cells are converted from code page 932 and drawn in fonts[]
  HFONT fonts[FONT_COUNT];          // the faces of CELL_FACES, then the mapper's; made on first need
  bool font_tried[FONT_COUNT];      // whether fonts[i] was asked for (it stays null if that failed)
  uint8_t cell_font;                // the font preferred for every character; FONT_NONE if none draws all
  int cell_width, cell_height;      // a cell's size in pixels: 16 x 16, or the default font's
};

static WindowThreadState state;

// The character each cell code shows when the cells are converted, 0 for a
// blank cell, and the font that draws it; both filled on the code's first paint.
static wchar_t code_chars[65536];
static uint8_t code_fonts[65536];

// ---------------------------------------------------------------------------
// Fonts and metrics

static int CALLBACK note_face_found(const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM found) {
  *reinterpret_cast<bool*>(found) = true;
  return 0;
}

// Whether a face of this name is installed, under its own or its localized
// name. Asked first because the font mapper never fails a request: for a face
// it lacks it hands out some other font, which may draw a letter at any size.
static bool face_installed(HDC dc, const wchar_t* face) {
  LOGFONTW wanted{};
  wanted.lfCharSet = DEFAULT_CHARSET;
  size_t length = wcslen(face);
  if (length >= LF_FACESIZE) return false;
  wmemcpy(wanted.lfFaceName, face, length + 1);
  bool found = false;
  EnumFontFamiliesExW(dc, &wanted, note_face_found, reinterpret_cast<LPARAM>(&found), 0);
  return found;
}

// fonts[index], made on first need: a 16-pixel cell font of the face, or
// what the mapper offers for the character set; null for a face that is not
// installed.
static HFONT font_at(HDC dc, int index) {
  if (!state.font_tried[index]) {
    state.font_tried[index] = true;
    bool named = index < CELL_FACE_COUNT;
    if (named && !face_installed(dc, CELL_FACES[index])) return nullptr;
    BYTE charset = named ? BYTE(DEFAULT_CHARSET) : MAPPER_CHARSETS[index - CELL_FACE_COUNT];
    state.fonts[index] = CreateFontW(CELL_PIXELS, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, charset,
                                     OUT_TT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                                     FIXED_PITCH | FF_MODERN, named ? CELL_FACES[index] : L"");
  }
  return state.fonts[index];
}

// True when [font], selected into [dc], has a glyph for each of [count] characters.
static bool font_draws(HDC dc, HFONT font, const wchar_t* text, int count) {
  HGDIOBJ previous = SelectObject(dc, font);
  WORD glyphs[4];
  bool all = count <= 4 && GetGlyphIndicesW(dc, text, count, glyphs, GGI_MARK_NONEXISTING_GLYPHS) != GDI_ERROR;
  for (int i = 0; all && i < count; i++) all = glyphs[i] != 0xFFFF;
  SelectObject(dc, previous);
  return all;
}

static bool font_is_fixed_pitch(HDC dc, HFONT font) {
  HGDIOBJ previous = SelectObject(dc, font);
  TEXTMETRICW metrics;
  // The flag is named for the opposite of what it means: set, the pitch varies.
  bool fixed = GetTextMetricsW(dc, &metrics) && !(metrics.tmPitchAndFamily & TMPF_FIXED_PITCH);
  SelectObject(dc, previous);
  return fixed;
}

// The first face that draws a letter, a kana and a kanji, fixed-pitch faces first.
static uint8_t choose_cell_font(HDC dc) {
  for (int pass = 0; pass < 2; pass++) {
    for (int index = 0; index < FONT_COUNT; index++) {
      HFONT font = font_at(dc, index);
      if (!font || !font_draws(dc, font, PROBE_CHARS, 3)) continue;
      if (pass == 1 || font_is_fixed_pitch(dc, font)) return uint8_t(index);
    }
  }
  return FONT_NONE;
}

// The font that draws [character]: the cell font if it can, else the first
// face that can, else FONT_NONE.
static uint8_t find_font(HDC dc, wchar_t character) {
  if (state.cell_font != FONT_NONE && font_draws(dc, state.fonts[state.cell_font], &character, 1))
    return state.cell_font;
  for (int index = 0; index < FONT_COUNT; index++) {
    HFONT font = font_at(dc, index);
    if (font && index != state.cell_font && font_draws(dc, font, &character, 1)) return uint8_t(index);
  }
  return FONT_NONE;
}

// The character of [code] through the Shift_JIS table, REPLACEMENT_CHAR for
// a code that is no character, and 0 for a blank cell: control codes have no
// glyph, and a space is the white grid already.
static wchar_t convert_code(uint16_t code) {
  if (code <= 0x20 || code == 0x7F) return 0;
  int32_t character = shift_jis_character(code);
  return character >= 0 ? wchar_t(character) : REPLACEMENT_CHAR;  // every one is a single UTF-16 unit
}

// Looks up [code]'s character and font once; a character that no face draws
// shows the replacement mark.
static void look_up_code(HDC dc, uint16_t code) {
  wchar_t character = convert_code(code);
  uint8_t font = character ? find_font(dc, character) : FONT_NONE;
  if (character && font == FONT_NONE && character != REPLACEMENT_CHAR) {
    character = REPLACEMENT_CHAR;
    font = find_font(dc, character);
  }
  code_chars[code] = character;
  code_fonts[code] = font;
}

// On a system whose code page is 932 the default font draws the cells' bytes
// as they are, in cells of its own size. Elsewhere every cell is converted
// from code page 932 and drawn in a face that has its glyph (see CELL_FACES),
// in cells of 16 by 16 pixels whatever the fonts' metrics say, so that the
// grid fills the window as a Japanese system's does.
static void choose_font(HWND window) {
  HDC window_dc = GetDC(window);
  state.memory_dc = CreateCompatibleDC(window_dc);
  state.convert = GetACP() != SHIFT_JIS_CODE_PAGE;
  HDC measured = state.memory_dc ? state.memory_dc : window_dc;
  if (state.convert) {
    std::memset(code_fonts, FONT_UNKNOWN, sizeof code_fonts);
    state.cell_font = choose_cell_font(measured);
    state.cell_width = state.cell_height = CELL_PIXELS;
    ReleaseDC(window, window_dc);
    return;
  }
  TEXTMETRICA metrics;
  bool have_metrics = GetTextMetricsA(measured, &metrics) != 0;
  state.cell_width = have_metrics ? int(metrics.tmMaxCharWidth) : CELL_PIXELS;
  state.cell_height = have_metrics ? int(metrics.tmHeight) : CELL_PIXELS;
  // Wine's default font on code page 932 reports a widest advance well beyond
  // its full-width characters', which would spread the grid past the window.
  SIZE full_width;
  if (GetTextExtentPoint32W(measured, FULL_WIDTH_CHAR, 1, &full_width) && full_width.cx > 0)
    state.cell_width = int(full_width.cx);
  ReleaseDC(window, window_dc);
}

// (Re)makes the off-screen picture when the client area's size has changed.
static bool fit_bitmap(HDC dc, int width, int height) {
  if (state.bitmap && state.bitmap_width == width && state.bitmap_height == height) return true;
  HBITMAP fresh = CreateCompatibleBitmap(dc, width, height);
  if (!fresh) return false;
  HGDIOBJ previous = SelectObject(state.memory_dc, fresh);
  if (state.bitmap) DeleteObject(state.bitmap);
  else state.first_bitmap = previous;
  state.bitmap = fresh;
  state.bitmap_width = width;
  state.bitmap_height = height;
  return true;
}

static void release_drawing() {
  if (state.memory_dc && state.first_bitmap) SelectObject(state.memory_dc, state.first_bitmap);
  if (state.bitmap) DeleteObject(state.bitmap);
  if (state.memory_dc) DeleteDC(state.memory_dc);
  for (HFONT font : state.fonts) {
    if (font) DeleteObject(font);
  }
  state = WindowThreadState{};
}

// ---------------------------------------------------------------------------
// Painting

// Draws the cell [code] with its top left corner at [x], [y], in the font
// [selected] holds the index of, changing it when the cell needs another.
static void draw_cell(HDC dc, int x, int y, uint16_t code, uint8_t* selected) {
  char bytes[2];
  int length = 0;
  if (code >= 256) bytes[length++] = char(code >> 8);
  bytes[length++] = char(code & 0xFF);
  if (!state.convert) {
    TextOutA(dc, x, y, bytes, length);
    return;
  }
  if (code_fonts[code] == FONT_UNKNOWN) look_up_code(dc, code);
  uint8_t font = code_fonts[code];
  if (font == FONT_NONE) return;
  if (font != *selected) {
    SelectObject(dc, state.fonts[font]);
    *selected = font;
  }
  // Clipped to its cell: a glyph wider or taller than the cell never reaches
  // its neighbours.
  RECT cell{x, y, x + state.cell_width, y + state.cell_height};
  ExtTextOutW(dc, x, y, ETO_CLIPPED, &cell, &code_chars[code], 1, nullptr);
}

static void draw_screen(HDC dc, const RECT& client) {
  int width = state.cell_width, height = state.cell_height;
  GridOrigin origin = grid_origin(int(client.right), int(client.bottom), width, height);
  RECT grid{origin.left, origin.top, origin.left + SCREEN_COLUMNS * width, origin.top + SCREEN_ROWS * height};
  FillRect(dc, &client, static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH)));
  FillRect(dc, &grid, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  HGDIOBJ first_font = GetCurrentObject(dc, OBJ_FONT);
  uint8_t selected = FONT_NONE;
  for (int row = 0; row < SCREEN_ROWS; row++) {
    for (int column = 0; column < SCREEN_COLUMNS; column++) {
      uint16_t code = window_cells[column][row].load(std::memory_order_relaxed);
      draw_cell(dc, int(grid.left) + column * width, int(grid.top) + row * height, code, &selected);
    }
  }
  if (selected != FONT_NONE) SelectObject(dc, first_font);
}

// Draws the whole window into the bitmap and copies it over at once, so a
// burst of changes never shows a half-drawn grid. Without a bitmap (no
// memory DC, or no memory for the picture) it draws on the window itself:
// every pixel is still covered, as WM_ERASEBKGND promises.
static void paint_screen(HWND window, HDC dc) {
  take_repaint_request();
  RECT client;
  GetClientRect(window, &client);
  int width = int(client.right), height = int(client.bottom);
  if (width <= 0 || height <= 0) return;
  if (state.memory_dc && fit_bitmap(dc, width, height)) {
    draw_screen(state.memory_dc, client);
    BitBlt(dc, 0, 0, width, height, state.memory_dc, 0, 0, SRCCOPY);
  } else {
    draw_screen(dc, client);
  }
  window_paint_count.fetch_add(1, std::memory_order_relaxed);
}

// ---------------------------------------------------------------------------
// The window

static LRESULT CALLBACK screen_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_PAINT: {
      PAINTSTRUCT paint;
      HDC dc = BeginPaint(window, &paint);
      paint_screen(window, dc);
      EndPaint(window, &paint);
      return 0;
    }
    case WM_ERASEBKGND:
      // The paint covers every pixel; erasing first would only flash.
      return 1;
    case WM_CHAR:
      last_char.store(uint16_t(wparam & 0xFFFF), std::memory_order_relaxed);
      return 0;
    case WM_CLOSE:
      // The user cannot close the screen.
      return 0;
    case WM_DESTROY_REQUEST:
      if (destroy_requested.load(std::memory_order_acquire)) DestroyWindow(window);
      return 0;
    case WM_DESTROY:
      window_exists.store(false, std::memory_order_relaxed);
      window_handle.store(nullptr, std::memory_order_release);
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcA(window, message, wparam, lparam);
  }
}

static long overlap_area(const RECT& a, const RECT& b) {
  RECT overlap;
  return IntersectRect(&overlap, &a, &b) ? long(overlap.right - overlap.left) * (overlap.bottom - overlap.top) : 0;
}

// [rect] moved to its top left corner at [x], [y], then back inside [area]
// as far as it fits.
static RECT placed_within(const RECT& rect, LONG x, LONG y, const RECT& area) {
  LONG width = rect.right - rect.left, height = rect.bottom - rect.top;
  if (x + width > area.right) x = area.right - width;
  if (y + height > area.bottom) y = area.bottom - height;
  if (x < area.left) x = area.left;
  if (y < area.top) y = area.top;
  return RECT{x, y, x + width, y + height};
}

// A console window of the program's own (started from Explorer, or by
// `start`) stands where the platform puts a new window, and so does the
// screen window, which would hide it. The screen window then goes to the
// console's right, its left or below it, whichever hides least of it within
// the screen's work area; a window that hides nothing stays where it is.
static void move_off_console(HWND window) {
  HWND console = GetConsoleWindow();
  RECT ours, theirs;
  if (!console || !IsWindowVisible(console) || !GetWindowRect(window, &ours) || !GetWindowRect(console, &theirs))
    return;
  long best_overlap = overlap_area(ours, theirs);
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  if (best_overlap == 0 || !GetMonitorInfoW(MonitorFromWindow(console, MONITOR_DEFAULTTONEAREST), &monitor))
    return;
  LONG width = ours.right - ours.left;
  POINT corners[] = {{theirs.right, theirs.top}, {theirs.left - width, theirs.top}, {theirs.left, theirs.bottom}};
  RECT best = ours;
  for (POINT corner : corners) {
    RECT place = placed_within(ours, corner.x, corner.y, monitor.rcWork);
    long overlap = overlap_area(place, theirs);
    if (overlap < best_overlap) best_overlap = overlap, best = place;
  }
  if (best.left != ours.left || best.top != ours.top)
    SetWindowPos(window, nullptr, best.left, best.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

static bool create_screen_window() {
  HINSTANCE instance = GetModuleHandleA(nullptr);
  WNDCLASSA window_class{};
  window_class.style = CS_HREDRAW | CS_VREDRAW;
  window_class.lpfnWndProc = screen_window_proc;
  window_class.hInstance = instance;
  window_class.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  window_class.lpszClassName = WINDOW_CLASS;
  RegisterClassA(&window_class);
  HWND window = CreateWindowExA(0, WINDOW_CLASS, WINDOW_TITLE, WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, 0,
                                WINDOW_OUTER_WIDTH, WINDOW_OUTER_HEIGHT, nullptr, nullptr, instance, nullptr);
  if (!window) return false;
  move_off_console(window);
  choose_font(window);
  window_handle.store(window, std::memory_order_release);
  window_exists.store(true, std::memory_order_relaxed);
  // Brought up on top, but the focus stays where the user types: in the
  // console that started us.
  ShowWindow(window, SW_SHOWNOACTIVATE);
  SetWindowPos(window, HWND_TOP, 0, 0, 0, 0, SWP_NOACTIVATE | SWP_NOMOVE | SWP_NOSIZE);
  UpdateWindow(window);
  return true;
}

// ---------------------------------------------------------------------------
// The thread

// The shipped program's hold is empty; a test build may link one of its own.
#ifdef __GNUC__
__attribute__((weak))
#endif
void hold_window_creation() {}

static DWORD WINAPI window_thread(LPVOID) {
  MSG message;
  // The first call that looks at messages gives the thread its queue.
  PeekMessageA(&message, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
  SetEvent(queue_ready);
  keypad_start();
  // Without a window the loop still runs, until the destroy request ends it.
  hold_window_creation();
  if (!create_screen_window()) window_failed.store(true, std::memory_order_relaxed);
  while (GetMessageA(&message, nullptr, 0, 0) > 0) {
    if (message.hwnd == nullptr && message.message == WM_DESTROY_REQUEST) {
      if (!destroy_requested.load(std::memory_order_acquire)) continue;
      HWND window = window_handle.load(std::memory_order_acquire);
      if (window) DestroyWindow(window);
      else PostQuitMessage(0);
      continue;
    }
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
  keypad_stop();
  release_drawing();
  window_exists.store(false, std::memory_order_relaxed);
  return 0;
}
