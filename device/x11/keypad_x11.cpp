// Held buttons under X11. They come from the X server as raw key events,
// which the window thread turns into one atomic mask and the break hint; a
// scan is a single load of that mask. Typed buttons and the console's break
// are platform-free (keypad.cpp).
#include "device/keypad.h"

#include <X11/keysym.h>

#include <cstring>

#include "device/x11/x11_calls.h"
#include "device/x11/x11_window.h"

// The buttons whose keys are down now, written only by the window thread.
static std::atomic<uint16_t> held_buttons{0};

// The key symbol of a key map key. Latin-1 key symbols are the characters
// themselves, letters in lower case.
static KeySym keysym_for(uint8_t key) {
  if (key == KEY_ESCAPE) return XK_Escape;
  return key >= 'A' && key <= 'Z' ? KeySym(key - 'A' + 'a') : KeySym(key);
}

static void store_held(uint16_t held) {
  held_buttons.store(held, std::memory_order_relaxed);
  note_break_key((held & BUTTON_BREAK) != 0);
}

// The following state belongs to the window thread alone.

// The button bits of each key code; 0 for keys that are no button. The key
// code behind a symbol depends on the keyboard layout, so it is looked up on
// the server.
static uint16_t keycode_buttons[256];

// The major opcode of XInput on this connection, to recognise its events.
static int xinput_opcode = -1;

static void map_button_keys(Display* display) {
  std::memset(keycode_buttons, 0, sizeof keycode_buttons);
  for (const ButtonKey& key : BUTTON_KEYS) {
    KeyCode code = x11.XKeysymToKeycode(display, keysym_for(key.key));
    if (code != 0) keycode_buttons[code] |= key.button;
  }
}

void keypad_read_keyboard(Display* display) {
  char keys[32];
  x11.XQueryKeymap(display, keys);
  uint16_t held = 0;
  for (int code = 0; code < 256; code++) {
    if (keys[code / 8] & (1 << (code % 8))) held |= keycode_buttons[code];
  }
  store_held(held);
}

bool keypad_start(Display* display) {
  map_button_keys(display);
  int first_event, first_error;
  bool have_xinput = x11.XQueryExtension(display, "XInputExtension", &xinput_opcode, &first_event,
                                     &first_error);
  // Raw events reach us whichever window has the focus, and since XInput 2.1
  // even while another client grabs the keyboard.
  int major = 2, minor = 2;
  if (have_xinput && x11.XIQueryVersion(display, &major, &minor) == Success) {
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, XI_RawKeyPress);
    XISetMask(bits, XI_RawKeyRelease);
    XIEventMask mask{XIAllMasterDevices, int(sizeof bits), bits};
    x11.XISelectEvents(display, DefaultRootWindow(display), &mask, 1);
  } else {
    have_xinput = false;
    xinput_opcode = -1;
  }
  keypad_read_keyboard(display);
  return have_xinput;
}

bool keypad_handle_event(Display* display, XEvent* event) {
  if (event->type == MappingNotify) {
    x11.XRefreshKeyboardMapping(&event->xmapping);
    map_button_keys(display);
    keypad_read_keyboard(display);
    return true;
  }
  XGenericEventCookie* cookie = &event->xcookie;
  if (event->type != GenericEvent || cookie->extension != xinput_opcode) return false;
  if (!x11.XGetEventData(display, cookie)) return true;
  if (cookie->evtype == XI_RawKeyPress || cookie->evtype == XI_RawKeyRelease) {
    const XIRawEvent* raw = static_cast<const XIRawEvent*>(cookie->data);
    uint16_t button = keycode_buttons[raw->detail & 0xFF];
    uint16_t held = held_buttons.load(std::memory_order_relaxed);
    held = cookie->evtype == XI_RawKeyPress ? uint16_t(held | button) : uint16_t(held & ~button);
    store_held(held);
  }
  x11.XFreeEventData(display, cookie);
  return true;
}

void keypad_release_all() { store_held(0); }

uint16_t held_buttons_now() { return held_buttons.load(std::memory_order_relaxed); }
