// Looks at the screen window as Windows sees it, for the window tests under
// Wine: finds it by class and title, and sends it the close request. It also
// starts the interpreter as a parent may, for transcripts under Wine that
// run it as their wrapper.
//
//   window MS   waits for the window; prints its class, title, style and outer size
//   close       sends WM_CLOSE, as the close box does, and waits until it is handled
//   gone MS     waits until no such window exists
//   post-destroy
//               posts the window and its thread the bare WM_APP + 1 that the
//               program itself uses to end its window, as any process can
//   stand-in    shows a window that stands for the console the program is
//               started from and makes it the foreground window; prints
//               "ready" and then only dispatches messages until killed
//   order       prints which window is the foreground window (screen,
//               stand-in or other) and whether the screen window is above
//               the stand-in
//   beside-console
//               prints how many pixels of the program's own console window
//               the screen window covers, then types EXIT into that console
//   ignoring-ctrl-c PROGRAM
//               runs PROGRAM as it runs when started in a new process group
//               (with Ctrl-C ignored, which it inherits), and passes on each
//               Ctrl-C the probe gets to it; exits with PROGRAM's exit code
//   code-pages PROGRAM
//               runs PROGRAM in the probe's console and prints the console's
//               input and output code pages before it starts, at the first
//               Ctrl-C while it runs, and after the probe has then killed it
//               as a forced end would
//   reading-screen-buffer PROGRAM
//               runs PROGRAM with the console's screen buffer as its standard
//               input: a console handle that every read fails on
//   holding FILE PROGRAM
//               runs PROGRAM while FILE, if there is one, is held open as an
//               editor holds it (others may read and write it, not move or
//               delete it); afterwards reports on stderr any *.tmp file left
//               in the directory
// Exits 1 when the window is not there (or, for gone, still there) in time.
#include <windows.h>

#include <cstdint>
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

static int post_destroy(HWND window) {
  if (!window) return 1;
  constexpr UINT PROGRAMS_OWN_MESSAGE = WM_APP + 1;
  bool posted = PostMessageA(window, PROGRAMS_OWN_MESSAGE, 0, 0) &&
                PostThreadMessageA(GetWindowThreadProcessId(window, nullptr), PROGRAMS_OWN_MESSAGE, 0, 0);
  return posted ? 0 : 1;
}

// ---------------------------------------------------------------------------
// The console's stand-in

constexpr char STAND_IN_CLASS[] = "kiplo_probe_stand_in";
constexpr char STAND_IN_TITLE[] = "CONSOLE STAND-IN";

static int show_stand_in() {
  WNDCLASSA window_class{};
  window_class.lpfnWndProc = DefWindowProcA;
  window_class.hInstance = GetModuleHandleA(nullptr);
  window_class.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
  window_class.lpszClassName = STAND_IN_CLASS;
  RegisterClassA(&window_class);
  HWND window = CreateWindowExA(0, STAND_IN_CLASS, STAND_IN_TITLE, WS_OVERLAPPEDWINDOW, 560, 320, 400, 300, nullptr,
                                nullptr, window_class.hInstance, nullptr);
  if (!window) return 1;
  ShowWindow(window, SW_SHOW);
  SetForegroundWindow(window);
  std::printf("ready\n");
  std::fflush(stdout);
  MSG message;
  while (GetMessageA(&message, nullptr, 0, 0) > 0) DispatchMessageA(&message);
  return 0;
}

// Whether [upper] comes before [lower] in the z-order of top-level windows.
static bool above(HWND upper, HWND lower) {
  for (HWND next = GetWindow(upper, GW_HWNDNEXT); next; next = GetWindow(next, GW_HWNDNEXT)) {
    if (next == lower) return true;
  }
  return false;
}

static int print_order(HWND screen) {
  if (!screen) return 1;
  HWND stand_in = FindWindowA(STAND_IN_CLASS, STAND_IN_TITLE);
  HWND foreground = GetForegroundWindow();
  std::printf("foreground %s\n", foreground == screen ? "screen" : foreground == stand_in ? "stand-in" : "other");
  std::printf("screen above stand-in %s\n", stand_in && above(screen, stand_in) ? "yes" : "no");
  return 0;
}

// Joins the console of the program that owns [screen], so that the probe
// sees its window and can type into it as the user would.
static int look_beside_console(HWND screen) {
  DWORD program = 0;
  if (!screen || !GetWindowThreadProcessId(screen, &program)) return 1;
  FreeConsole();
  HWND console = AttachConsole(program) ? GetConsoleWindow() : nullptr;
  RECT covered, ours, theirs;
  if (!console || !GetWindowRect(screen, &ours) || !GetWindowRect(console, &theirs)) {
    std::printf("no console window\n");
    return 1;
  }
  long area = IntersectRect(&covered, &ours, &theirs)
                  ? long(covered.right - covered.left) * long(covered.bottom - covered.top)
                  : 0;
  std::printf("console covered %ld\n", area);
  std::fflush(stdout);
  INPUT_RECORD keys[10] = {};
  const wchar_t typed[] = L"exit\r";
  for (int i = 0; i < 10; i++) {
    keys[i].EventType = KEY_EVENT;
    KEY_EVENT_RECORD& key = keys[i].Event.KeyEvent;
    key.bKeyDown = i % 2 == 0;
    key.wRepeatCount = 1;
    key.uChar.UnicodeChar = typed[i / 2];
    key.wVirtualKeyCode = typed[i / 2] == L'\r' ? VK_RETURN : WORD(VkKeyScanW(typed[i / 2]) & 0xFF);
  }
  HANDLE input = CreateFileA("CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_EXISTING, 0, nullptr);
  DWORD written = 0;
  bool typed_all = input != INVALID_HANDLE_VALUE && WriteConsoleInputW(input, keys, 10, &written) && written == 10;
  return typed_all ? 0 : 1;
}

// ---------------------------------------------------------------------------
// Starting the interpreter

static HANDLE child_process = nullptr;

// Starts [program] with the probe's own standard handles (standard input
// replaced by [input] unless that is null), in a job that ends it when the
// probe ends, so that a test that kills the probe leaves nothing running.
static bool start_child(const char* program, HANDLE input = nullptr) {
  HANDLE job = CreateJobObjectA(nullptr, nullptr);
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (job) SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input ? input : GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  char command[MAX_PATH + 3];
  std::snprintf(command, sizeof command, "\"%s\"", program);
  PROCESS_INFORMATION process;
  if (!CreateProcessA(nullptr, command, nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process)) {
    std::fprintf(stderr, "win32_probe: cannot start %s\n", program);
    return false;
  }
  if (job) AssignProcessToJobObject(job, process.hProcess);
  CloseHandle(process.hThread);
  child_process = process.hProcess;
  return true;
}

static int wait_for_child() {
  WaitForSingleObject(child_process, INFINITE);
  DWORD code = 2;
  GetExitCodeProcess(child_process, &code);
  return int(code);
}

// A console event reaches a process as a thread at the system's control
// routine, which is at the same address in every process; the probe starts
// one in the child.
static LPTHREAD_START_ROUTINE control_routine = nullptr;

static BOOL WINAPI pass_on_event(DWORD event) {
  if (!child_process) return TRUE;
  HANDLE thread = CreateRemoteThread(child_process, nullptr, 0, control_routine,
                                     reinterpret_cast<void*>(static_cast<uintptr_t>(event)), 0, nullptr);
  if (thread) CloseHandle(thread);
  return TRUE;
}

static int run_ignoring_ctrl_c(const char* program) {
  control_routine = reinterpret_cast<LPTHREAD_START_ROUTINE>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "CtrlRoutine")));
  if (!control_routine) {
    std::fprintf(stderr, "win32_probe: no CtrlRoutine to pass Ctrl-C on with\n");
    return 2;
  }
  // The child inherits the ignoring when it is created; the probe takes
  // Ctrl-C again at once, before the child can have printed its prompt.
  SetConsoleCtrlHandler(nullptr, TRUE);
  bool started = start_child(program);
  SetConsoleCtrlHandler(nullptr, FALSE);
  SetConsoleCtrlHandler(pass_on_event, TRUE);
  return started ? wait_for_child() : 2;
}

static void print_code_pages(const char* when) {
  std::printf("%s: code pages %u %u\n", when, GetConsoleCP(), GetConsoleOutputCP());
  std::fflush(stdout);
}

static HANDLE ctrl_c_seen = nullptr;

static BOOL WINAPI note_ctrl_c(DWORD) {
  SetEvent(ctrl_c_seen);
  return TRUE;
}

static int run_watching_code_pages(const char* program) {
  ctrl_c_seen = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  SetConsoleCtrlHandler(note_ctrl_c, TRUE);
  print_code_pages("before");
  if (!start_child(program)) return 2;
  HANDLE events[2] = {ctrl_c_seen, child_process};
  if (WaitForMultipleObjects(2, events, FALSE, INFINITE) != WAIT_OBJECT_0) {
    std::fprintf(stderr, "win32_probe: the program ended before a Ctrl-C\n");
    return 2;
  }
  print_code_pages("running");
  TerminateProcess(child_process, 9);
  WaitForSingleObject(child_process, INFINITE);
  print_code_pages("killed");
  return 0;
}

// A console screen buffer is a console handle, but every read from it fails.
static int run_reading_screen_buffer(const char* program) {
  SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
  HANDLE screen = CreateFileA("CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              &inherited, OPEN_EXISTING, 0, nullptr);
  if (screen == INVALID_HANDLE_VALUE) {
    std::fprintf(stderr, "win32_probe: no console screen buffer\n");
    return 2;
  }
  return start_child(program, screen) ? wait_for_child() : 2;
}

// Reports the *.tmp files in the current directory; true when there is none.
static bool no_temporary_files() {
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA("*.tmp", &found);
  if (search == INVALID_HANDLE_VALUE) return true;
  do std::fprintf(stderr, "win32_probe: left behind: %s\n", found.cFileName);
  while (FindNextFileA(search, &found));
  FindClose(search);
  return false;
}

static int run_holding(const char* file, const char* program) {
  HANDLE held = CreateFileA(file, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  int code = start_child(program) ? wait_for_child() : 2;
  if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
  return no_temporary_files() ? code : 2;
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
  if (argc == 2 && !std::strcmp(argv[1], "stand-in")) return show_stand_in();
  if (argc == 2 && !std::strcmp(argv[1], "post-destroy")) return post_destroy(find_screen_window());
  if (argc == 2 && !std::strcmp(argv[1], "order")) return print_order(find_screen_window());
  if (argc == 2 && !std::strcmp(argv[1], "beside-console")) return look_beside_console(find_screen_window());
  if (argc == 3 && !std::strcmp(argv[1], "ignoring-ctrl-c")) return run_ignoring_ctrl_c(argv[2]);
  if (argc == 3 && !std::strcmp(argv[1], "reading-screen-buffer")) return run_reading_screen_buffer(argv[2]);
  if (argc == 3 && !std::strcmp(argv[1], "code-pages")) return run_watching_code_pages(argv[2]);
  if (argc == 4 && !std::strcmp(argv[1], "holding")) return run_holding(argv[2], argv[3]);
  std::fprintf(stderr, "win32_probe: unknown command or wrong arguments\n");
  return 2;
}
