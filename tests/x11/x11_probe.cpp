// Looks at the screen window from outside, as another X client would, for the
// window tests: finds it by title, reads its names and size, reads its pixels
// back and tells which grid cells hold ink, and plays the window manager's
// part in sending a close request.
//
//   wait-display MS          waits until the display answers
//   wait-window TITLE MS     prints the id of the viewable window named TITLE
//   wait-gone TITLE MS       waits until no window is named TITLE
//   wait-wm MS               waits until a window manager has announced itself
//   describe ID              title, class, protocols, inside size and frame
//   grid ID                  the grid rectangle, the cell size, and a map of inked cells
//   cell ID COLUMN ROW       the ink count and a checksum of one cell's pixels
//   close ID                 sends WM_DELETE_WINDOW
//   resize ID WIDTH HEIGHT   resizes the window, as a user would
//   focus ID|pointer-root    gives the input focus and waits until it is there
//   other-window TITLE       shows a window of its own until it is killed
//   screenshot ID FILE       writes the window as a PPM picture
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int COLUMNS = 28;
constexpr int ROWS = 18;
constexpr unsigned long GRAY = 0x808080;
constexpr unsigned long WHITE = 0xFFFFFF;

Display* display;

[[noreturn]] void fail(const char* message) {
  fprintf(stderr, "x11_probe: %s\n", message);
  exit(1);
}

bool elapsed(std::chrono::steady_clock::time_point start, long ms) {
  return std::chrono::steady_clock::now() - start > std::chrono::milliseconds(ms);
}

std::string window_name(Window window) {
  char* name = nullptr;
  std::string result;
  if (XFetchName(display, window, &name) && name) result = name;
  if (name) XFree(name);
  return result;
}

// Finds a window named [title] among the descendants of [parent]; with a
// window manager the client window sits inside a frame.
Window find_window(Window parent, const std::string& title, bool viewable_only) {
  Window root, up, *children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(display, parent, &root, &up, &children, &count)) return 0;
  Window found = 0;
  for (unsigned i = 0; i < count && !found; i++) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, children[i], &attributes)) continue;
    bool viewable = attributes.map_state == IsViewable;
    if (window_name(children[i]) == title && (viewable || !viewable_only)) found = children[i];
    else found = find_window(children[i], title, viewable_only);
  }
  if (children) XFree(children);
  return found;
}

Window parse_window(const char* text) { return Window(strtoul(text, nullptr, 0)); }

struct Picture {
  int width = 0, height = 0;
  std::vector<unsigned long> pixels;
  unsigned long at(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
};

Picture read_picture(Window window) {
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(display, window, &attributes)) fail("no such window");
  XImage* image = XGetImage(display, window, 0, 0, unsigned(attributes.width),
                            unsigned(attributes.height), AllPlanes, ZPixmap);
  if (!image) fail("cannot read the window's pixels");
  Picture picture;
  picture.width = attributes.width;
  picture.height = attributes.height;
  picture.pixels.resize(size_t(picture.width) * size_t(picture.height));
  for (int y = 0; y < picture.height; y++)
    for (int x = 0; x < picture.width; x++)
      picture.pixels[size_t(y) * size_t(picture.width) + size_t(x)] = XGetPixel(image, x, y) & 0xFFFFFF;
  XDestroyImage(image);
  return picture;
}

struct Grid {
  int left, top, right, bottom;  // the white rectangle, right and bottom exclusive
  int cell_width, cell_height;
};

// The grid is the bounding box of the white pixels; every pixel outside it
// must be the client area's gray.
Grid find_grid(const Picture& picture) {
  Grid grid{picture.width, picture.height, -1, -1, 0, 0};
  for (int y = 0; y < picture.height; y++)
    for (int x = 0; x < picture.width; x++)
      if (picture.at(x, y) == WHITE) {
        if (x < grid.left) grid.left = x;
        if (y < grid.top) grid.top = y;
        if (x >= grid.right) grid.right = x + 1;
        if (y >= grid.bottom) grid.bottom = y + 1;
      }
  if (grid.right < 0) fail("no white grid in the window");
  grid.cell_width = (grid.right - grid.left) / COLUMNS;
  grid.cell_height = (grid.bottom - grid.top) / ROWS;
  return grid;
}

bool outside_is_gray(const Picture& picture, const Grid& grid, int* bad_x, int* bad_y) {
  for (int y = 0; y < picture.height; y++)
    for (int x = 0; x < picture.width; x++) {
      bool inside = x >= grid.left && x < grid.right && y >= grid.top && y < grid.bottom;
      if (!inside && picture.at(x, y) != GRAY) {
        *bad_x = x, *bad_y = y;
        return false;
      }
    }
  return true;
}

// Counts the non-white pixels of one cell and sums them into a checksum that
// tells one glyph from another.
void cell_ink(const Picture& picture, const Grid& grid, int column, int row, long* ink,
              unsigned long* checksum) {
  *ink = 0;
  *checksum = 0;
  int x0 = grid.left + column * grid.cell_width, y0 = grid.top + row * grid.cell_height;
  for (int y = y0; y < y0 + grid.cell_height; y++)
    for (int x = x0; x < x0 + grid.cell_width; x++) {
      unsigned long pixel = picture.at(x, y);
      *checksum = *checksum * 31 + pixel;
      if (pixel != WHITE) ++*ink;
    }
}

int wait_window(const char* title, long ms) {
  auto start = std::chrono::steady_clock::now();
  for (;;) {
    Window window = find_window(DefaultRootWindow(display), title, true);
    if (window) {
      printf("0x%lx\n", window);
      return 0;
    }
    if (elapsed(start, ms)) fail("the window did not appear");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

int wait_gone(const char* title, long ms) {
  auto start = std::chrono::steady_clock::now();
  while (find_window(DefaultRootWindow(display), title, false)) {
    if (elapsed(start, ms)) fail("the window is still there");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return 0;
}

int describe(Window window) {
  printf("title %s\n", window_name(window).c_str());
  XClassHint hint{};
  if (XGetClassHint(display, window, &hint)) {
    printf("class %s %s\n", hint.res_name, hint.res_class);
    XFree(hint.res_name);
    XFree(hint.res_class);
  }
  Atom* protocols = nullptr;
  int count = 0;
  if (XGetWMProtocols(display, window, &protocols, &count)) {
    for (int i = 0; i < count; i++) {
      char* name = XGetAtomName(display, protocols[i]);
      printf("protocol %s\n", name);
      XFree(name);
    }
    XFree(protocols);
  }
  XWindowAttributes attributes;
  XGetWindowAttributes(display, window, &attributes);
  printf("size %dx%d\n", attributes.width, attributes.height);
  Atom type;
  int format;
  unsigned long values, after;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, window, XInternAtom(display, "_NET_FRAME_EXTENTS", False), 0, 4,
                         False, XA_CARDINAL, &type, &format, &values, &after, &data) == Success &&
      data && values == 4) {
    const long* frame = reinterpret_cast<const long*>(data);
    printf("frame %ld %ld %ld %ld\n", frame[0], frame[1], frame[2], frame[3]);
  }
  if (data) XFree(data);
  return 0;
}

int wait_wm(long ms) {
  Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
  auto start = std::chrono::steady_clock::now();
  for (;;) {
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False, XA_WINDOW, &type,
                       &format, &count, &after, &data);
    if (data) XFree(data);
    if (count == 1) return 0;
    if (elapsed(start, ms)) fail("no window manager came up");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

int grid(Window window) {
  Picture picture = read_picture(window);
  Grid found = find_grid(picture);
  printf("grid %d %d %d %d\n", found.left, found.top, found.right, found.bottom);
  printf("cell %dx%d\n", found.cell_width, found.cell_height);
  int x, y;
  if (outside_is_gray(picture, found, &x, &y)) printf("outside gray\n");
  else printf("outside not gray at %d,%d: %06lx\n", x, y, picture.at(x, y));
  for (int row = 0; row < ROWS; row++) {
    std::string line;
    for (int column = 0; column < COLUMNS; column++) {
      long ink;
      unsigned long checksum;
      cell_ink(picture, found, column, row, &ink, &checksum);
      line += ink ? '#' : '.';
    }
    printf("%s\n", line.c_str());
  }
  return 0;
}

int cell(Window window, int column, int row) {
  Picture picture = read_picture(window);
  Grid found = find_grid(picture);
  long ink;
  unsigned long checksum;
  cell_ink(picture, found, column, row, &ink, &checksum);
  printf("ink %ld sum %lx\n", ink, checksum);
  return 0;
}

int close_window(Window window) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = long(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, window, False, NoEventMask, &event);
  XSync(display, False);
  return 0;
}

int resize(Window window, unsigned width, unsigned height) {
  XResizeWindow(display, window, width, height);
  XSync(display, False);
  return 0;
}

int focus(const char* target) {
  Window window = strcmp(target, "pointer-root") == 0 ? PointerRoot : parse_window(target);
  XSetInputFocus(display, window, RevertToPointerRoot, CurrentTime);
  auto start = std::chrono::steady_clock::now();
  for (;;) {
    Window focused;
    int revert;
    XGetInputFocus(display, &focused, &revert);
    if (focused == window) return 0;
    if (elapsed(start, 2000)) fail("the focus did not move");
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// Ends the probe without a word when its server goes away under it.
int quiet_exit(Display*) { exit(0); }

int other_window(const char* title) {
  XSetIOErrorHandler(quiet_exit);
  Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 600, 0, 100, 100, 0, 0,
                                      WhitePixel(display, DefaultScreen(display)));
  XStoreName(display, window, title);
  XSelectInput(display, window, StructureNotifyMask);
  XMapWindow(display, window);
  XEvent event;
  do XNextEvent(display, &event);
  while (event.type != MapNotify);
  printf("0x%lx\n", window);
  fflush(stdout);
  for (;;) XNextEvent(display, &event);
}

int screenshot(Window window, const char* path) {
  Picture picture = read_picture(window);
  FILE* file = fopen(path, "wb");
  if (!file) fail("cannot write the picture");
  fprintf(file, "P6\n%d %d\n255\n", picture.width, picture.height);
  for (unsigned long pixel : picture.pixels) {
    unsigned char rgb[3] = {(unsigned char)(pixel >> 16), (unsigned char)(pixel >> 8), (unsigned char)pixel};
    fwrite(rgb, 1, 3, file);
  }
  fclose(file);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) fail("usage: x11_probe COMMAND ARGUMENTS...");
  std::string command = argv[1];
  auto start = std::chrono::steady_clock::now();
  long display_wait = command == "wait-display" && argc > 2 ? atol(argv[2]) : 0;
  while (!(display = XOpenDisplay(nullptr))) {
    if (elapsed(start, display_wait)) fail("cannot open the display");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (command == "wait-display") return 0;
  if (command == "wait-window" && argc == 4) return wait_window(argv[2], atol(argv[3]));
  if (command == "wait-gone" && argc == 4) return wait_gone(argv[2], atol(argv[3]));
  if (command == "wait-wm" && argc == 3) return wait_wm(atol(argv[2]));
  if (command == "describe" && argc == 3) return describe(parse_window(argv[2]));
  if (command == "grid" && argc == 3) return grid(parse_window(argv[2]));
  if (command == "cell" && argc == 5) return cell(parse_window(argv[2]), atoi(argv[3]), atoi(argv[4]));
  if (command == "close" && argc == 3) return close_window(parse_window(argv[2]));
  if (command == "resize" && argc == 5)
    return resize(parse_window(argv[2]), unsigned(atoi(argv[3])), unsigned(atoi(argv[4])));
  if (command == "focus" && argc == 3) return focus(argv[2]);
  if (command == "other-window" && argc == 3) return other_window(argv[2]);
  if (command == "screenshot" && argc == 4) return screenshot(parse_window(argv[2]), argv[3]);
  fail("unknown command or wrong arguments");
}
