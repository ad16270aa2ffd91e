// The key pad and clock on Linux. Held buttons come from the X server as raw
// key events, which the window thread turns into one atomic mask; a scan is a
// single load of that mask, cheap enough for the break test before every
// statement. Typed buttons come from the screen window through last_char.
#include "device/keypad.h"

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/keysym.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "device/console.h"
#include "device/screen_window.h"
#include "device/x11_window.h"

// The buttons whose keys are down now, written only by the window thread.
static std::atomic<uint16_t> held_buttons{0};

// The key of each button, by key symbol; the key code behind a symbol depends
// on the keyboard layout, so it is looked up on the server.
struct ButtonKey {
  KeySym keysym;
  uint16_t button;
};

constexpr ButtonKey BUTTON_KEYS[] = {
    {XK_p, BUTTON_BREAK},  {XK_space, BUTTON_A}, {XK_Escape, BUTTON_B}, {XK_e, BUTTON_X1},
    {XK_d, BUTTON_X2},     {XK_x, BUTTON_X3},    {XK_s, BUTTON_X4},     {XK_t, BUTTON_Y1},
    {XK_g, BUTTON_Y2},     {XK_v, BUTTON_Y3},    {XK_f, BUTTON_Y4},
};

// The following state belongs to the window thread alone.

// The button bits of each key code; 0 for keys that are no button.
static uint16_t keycode_buttons[256];

// The major opcode of XInput on this connection, to recognise its events.
static int xinput_opcode = -1;

static void map_button_keys(Display* display) {
  std::memset(keycode_buttons, 0, sizeof keycode_buttons);
  for (const ButtonKey& key : BUTTON_KEYS) {
    KeyCode code = XKeysymToKeycode(display, key.keysym);
    if (code != 0) keycode_buttons[code] |= key.button;
  }
}

void keypad_read_keyboard(Display* display) {
  char keys[32];
  XQueryKeymap(display, keys);
  uint16_t held = 0;
  for (int code = 0; code < 256; code++) {
    if (keys[code / 8] & (1 << (code % 8))) held |= keycode_buttons[code];
  }
  held_buttons.store(held, std::memory_order_relaxed);
}

bool keypad_start(Display* display) {
  map_button_keys(display);
  int first_event, first_error;
  bool have_xinput = XQueryExtension(display, "XInputExtension", &xinput_opcode, &first_event,
                                     &first_error);
  // Raw events reach us whichever window has the focus, and since XInput 2.1
  // even while another client grabs the keyboard.
  int major = 2, minor = 2;
  if (have_xinput && XIQueryVersion(display, &major, &minor) == Success) {
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, XI_RawKeyPress);
    XISetMask(bits, XI_RawKeyRelease);
    XIEventMask mask{XIAllMasterDevices, int(sizeof bits), bits};
    XISelectEvents(display, DefaultRootWindow(display), &mask, 1);
  } else {
    have_xinput = false;
    xinput_opcode = -1;
  }
  keypad_read_keyboard(display);
  return have_xinput;
}

bool keypad_handle_event(Display* display, XEvent* event) {
  if (event->type == MappingNotify) {
    XRefreshKeyboardMapping(&event->xmapping);
    map_button_keys(display);
    keypad_read_keyboard(display);
    return true;
  }
  XGenericEventCookie* cookie = &event->xcookie;
  if (event->type != GenericEvent || cookie->extension != xinput_opcode) return false;
  if (!XGetEventData(display, cookie)) return true;
  if (cookie->evtype == XI_RawKeyPress || cookie->evtype == XI_RawKeyRelease) {
    const XIRawEvent* raw = static_cast<const XIRawEvent*>(cookie->data);
    uint16_t button = keycode_buttons[raw->detail & 0xFF];
    uint16_t held = held_buttons.load(std::memory_order_relaxed);
    held = cookie->evtype == XI_RawKeyPress ? uint16_t(held | button) : uint16_t(held & ~button);
    held_buttons.store(held, std::memory_order_relaxed);
  }
  XFreeEventData(display, cookie);
  return true;
}

void keypad_release_all() { held_buttons.store(0, std::memory_order_relaxed); }

uint16_t scan_keys() {
  uint16_t held = held_buttons.load(std::memory_order_relaxed);
  return console_break_pending.load(std::memory_order_relaxed) ? uint16_t(held | BUTTON_BREAK) : held;
}

// The button a typed character stands for, 0 for a character no button uses.
static uint16_t button_for_char(uint16_t code) {
  switch (code) {
    case 'P': case 'p': return BUTTON_BREAK;
    case ' ': return BUTTON_A;
    case 0x1B: return BUTTON_B;
    case 'E': case 'e': return BUTTON_X1;
    case 'D': case 'd': return BUTTON_X2;
    case 'X': case 'x': return BUTTON_X3;
    case 'S': case 's': return BUTTON_X4;
    case 'T': case 't': return BUTTON_Y1;
    case 'G': case 'g': return BUTTON_Y2;
    case 'V': case 'v': return BUTTON_Y3;
    case 'F': case 'f': return BUTTON_Y4;
    default: return 0;
  }
}

static void sleep_milliseconds(long milliseconds) {
  timespec left{milliseconds / 1000, (milliseconds % 1000) * 1000000L};
  // A Ctrl-C interrupts the sleep; finish it unless the user wants out.
  while (nanosleep(&left, &left) != 0 && errno == EINTR && !console_quit_requested()) {
  }
}

uint16_t wait_key() {
  for (;;) {
    uint16_t button = button_for_char(last_char.exchange(0, std::memory_order_relaxed));
    if (button != 0) return button;
    // Nothing else can end the wait; the second Ctrl-C lets the user leave.
    if (console_quit_requested()) return 0;
    sleep_milliseconds(100);
  }
}

uint32_t tick_count() {
  // CLOCK_BOOTTIME counts from system start, suspended time included.
  timespec now;
  clock_gettime(CLOCK_BOOTTIME, &now);
  uint32_t milliseconds = uint32_t(uint64_t(now.tv_sec) * 1000u + uint64_t(now.tv_nsec) / 1000000u);
  return milliseconds / 10;
}

void sleep_ticks(int ticks) {
  if (ticks > 0) sleep_milliseconds(long(ticks) * 10);
}
