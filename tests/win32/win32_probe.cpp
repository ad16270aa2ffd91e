// Looks at the screen window as Windows sees it, for the window tests under
// Wine: finds it by class and title, and sends it the close request.
//
//   window MS   waits for the window; prints its class, title, style and outer size
//   close       sends WM_CLOSE, as the close box does, and waits until it is handled
//   gone MS     waits until no such window exists
// Exits 1 when the window is not there (or, for gone, still there) in time.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

static HWND find_screen_window() { return FindWindowA("kiplo_win32text", "KIPLO TEXT"); }

static HWND wait_for(bool present, long milliseconds) {
  for (long waited = 0;; waited += 20) {
    HWND window = find_screen_window();
    if ((window != nullptr) == present || waited >= milliseconds) return window;
    Sleep(20);
  }
}

static int describe(HWND window) {
  char class_name[64] = "", title[64] = "";
  GetClassNameA(window, class_name, sizeof class_name);
  GetWindowTextA(window, title, sizeof title);
  RECT outer;
  GetWindowRect(window, &outer);
  LONG style = GetWindowLongA(window, GWL_STYLE);
  std::printf("class %s\ntitle %s\n", class_name, title);
  std::printf("style %s\n", (style & WS_OVERLAPPEDWINDOW) == WS_OVERLAPPEDWINDOW ? "overlapped" : "other");
  std::printf("outer %ldx%ld\n", long(outer.right - outer.left), long(outer.bottom - outer.top));
  return 0;
}

int main(int argc, char** argv) {
  if (argc == 3 && !std::strcmp(argv[1], "window")) {
    HWND window = wait_for(true, std::atol(argv[2]));
    if (!window) {
      std::fprintf(stderr, "win32_probe: the window did not appear\n");
      return 1;
    }
    return describe(window);
  }
  if (argc == 2 && !std::strcmp(argv[1], "close")) {
    HWND window = find_screen_window();
    DWORD_PTR result;
    if (!window || !SendMessageTimeoutA(window, WM_CLOSE, 0, 0, SMTO_ABORTIFHUNG, 2000, &result)) return 1;
    return 0;
  }
  if (argc == 3 && !std::strcmp(argv[1], "gone")) return wait_for(false, std::atol(argv[2])) ? 1 : 0;
  std::fprintf(stderr, "win32_probe: unknown command or wrong arguments\n");
  return 2;
}
