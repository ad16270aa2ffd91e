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

// Set by the window thread once it has a message queue, so that the destroy
// request cannot be posted before there is a queue to take it.
static HANDLE queue_ready = nullptr;

static DWORD WINAPI window_thread(LPVOID);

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

// The height of the cell font chosen when the system's code page is not 932;
// it gives the 16 by 16 cells of a Japanese system's default font.
constexpr int CELL_FONT_HEIGHT = 16;

// A full-width character: its advance is the cell width, since the font's
// widest advance is not to be trusted (Wine reports odd values for some fonts).
constexpr wchar_t FULL_WIDTH_CHAR[] = L"\x3042";

struct WindowThreadState {
  HDC memory_dc;                    // draws into bitmap, with the cell font selected
  HBITMAP bitmap;                   // off-screen picture of the client area's size
  HGDIOBJ first_bitmap;             // what memory_dc held before, given back at the end
  int bitmap_width, bitmap_height;  // its size
  HFONT font;                       // the cell font; null when the default font is used
  bool convert;                     // cells are drawn with TextOutW after a conversion
  int cell_width, cell_height;      // W and H, from the metrics of the font in use
};

static WindowThreadState state;

// ---------------------------------------------------------------------------
// Fonts and metrics

// On a system whose code page is 932 the default font draws the cells' bytes
// as they are. Elsewhere a font with Japanese glyphs is chosen and every cell
// is converted from code page 932, so that a Japanese character shows whatever
// the system's code page. CreateFont never fails for want of the face: the
// font mapper substitutes the closest font of the character set it has.
static void choose_font(HWND window) {
  HDC window_dc = GetDC(window);
  state.memory_dc = CreateCompatibleDC(window_dc);
  state.convert = GetACP() != SHIFT_JIS_CODE_PAGE;
  if (state.convert)
    state.font = CreateFontW(CELL_FONT_HEIGHT, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, SHIFTJIS_CHARSET,
                             OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                             FIXED_PITCH | FF_MODERN, L"MS Gothic");
  // Without a memory DC the cells are drawn on the window's own DC, and the
  // font is measured there.
  HDC measured = state.memory_dc ? state.memory_dc : window_dc;
  HGDIOBJ first_font = state.font ? SelectObject(measured, state.font) : nullptr;
  TEXTMETRICA metrics;
  bool have_metrics = GetTextMetricsA(measured, &metrics) != 0;
  state.cell_width = have_metrics ? int(metrics.tmMaxCharWidth) : CELL_FONT_HEIGHT;
  state.cell_height = have_metrics ? int(metrics.tmHeight) : CELL_FONT_HEIGHT;
  // Wine's default font on code page 932 reports a widest advance well beyond
  // its full-width characters', which would spread the grid past the window.
  SIZE full_width;
  if (GetTextExtentPoint32W(measured, FULL_WIDTH_CHAR, 1, &full_width) && full_width.cx > 0)
    state.cell_width = int(full_width.cx);
  if (measured == window_dc && first_font) SelectObject(window_dc, first_font);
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
  if (state.font) DeleteObject(state.font);
  state = WindowThreadState{};
}

// ---------------------------------------------------------------------------
// Painting

static void draw_cell(HDC dc, int x, int y, uint16_t code) {
  char bytes[2];
  int length = 0;
  if (code >= 256) bytes[length++] = char(code >> 8);
  bytes[length++] = char(code & 0xFF);
  if (!state.convert) {
    TextOutA(dc, x, y, bytes, length);
    return;
  }
  // Control codes have no glyph; the spaces are the white grid already.
  if (code <= 0x20 || code == 0x7F) return;
  // The GETA MARK stands in for a code that is no character, as in the
  // other platforms' windows.
  int32_t character = shift_jis_character(code);
  wchar_t wide = character >= 0 ? wchar_t(character) : L'\x3013';
  TextOutW(dc, x, y, &wide, 1);
}

static void draw_screen(HDC dc, const RECT& client) {
  int W = state.cell_width, H = state.cell_height;
  GridOrigin origin = grid_origin(int(client.right), int(client.bottom), W, H);
  RECT grid{origin.left, origin.top, origin.left + SCREEN_COLUMNS * W, origin.top + SCREEN_ROWS * H};
  FillRect(dc, &client, static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH)));
  FillRect(dc, &grid, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  for (int row = 0; row < SCREEN_ROWS; row++) {
    for (int column = 0; column < SCREEN_COLUMNS; column++) {
      uint16_t code = window_cells[column][row].load(std::memory_order_relaxed);
      draw_cell(dc, int(grid.left) + column * W, int(grid.top) + row * H, code);
    }
  }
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
    HGDIOBJ first_font = state.font ? SelectObject(dc, state.font) : nullptr;
    draw_screen(dc, client);
    if (first_font) SelectObject(dc, first_font);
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
  create_screen_window();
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
