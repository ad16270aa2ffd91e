// Held buttons on Windows: the asynchronous key state, read directly with the
// buttons' virtual-key codes. That is eleven calls, too many for the break
// test before every statement, so a low-level keyboard hook on the window
// thread keeps the break hint's key bit while P is down, and the break test
// reads the key state only then. Windows removes such a hook without notice
// once it has taken too long, and a hook sees nothing of the keys typed into
// an elevated window, while the key state shows them; so a thread of its own
// also looks at the break key's state a few dozen times a second and keeps a
// bit of the hint of its own.
#include "device/keypad.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "device/win32/win32_window.h"

// The hook, owned by the window thread; null when none is installed.
static HHOOK keyboard_hook = nullptr;

// The virtual-key code of the break key, from the key map.
static uint8_t break_key() {
  for (const ButtonKey& key : BUTTON_KEYS) {
    if (key.button == BUTTON_BREAK) return key.key;
  }
  return 0;
}

static LRESULT CALLBACK follow_break_key(int code, WPARAM message, LPARAM data) {
  if (code == HC_ACTION) {
    const KBDLLHOOKSTRUCT* key = reinterpret_cast<const KBDLLHOOKSTRUCT*>(data);
    if (key->vkCode == break_key()) note_break_key(message == WM_KEYDOWN || message == WM_SYSKEYDOWN);
  }
  return CallNextHookEx(keyboard_hook, code, message, data);
}

// How often the break key's state is looked at beside the hook.
constexpr DWORD BREAK_KEY_LOOK_MS = 30;

// Set while the key is to be looked at: always, but while the console waits
// for a line. Manual reset; made before main, so that every thread finds it.
static HANDLE watching_break_key = CreateEventW(nullptr, TRUE, TRUE, nullptr);

void watch_break_key(bool watching) {
  if (!watching_break_key) return;
  if (watching)
    SetEvent(watching_break_key);
  else
    ResetEvent(watching_break_key);
}

static DWORD WINAPI look_at_break_key(LPVOID) {
  bool seen = false;
  for (;;) {
    WaitForSingleObject(watching_break_key, INFINITE);
    bool down = (uint16_t(GetAsyncKeyState(break_key())) & 0x8000u) != 0;
    if (down != seen) {
      if (down)
        break_hint.fetch_or(BREAK_HINT_KEY_SEEN, std::memory_order_relaxed);
      else
        break_hint.fetch_and(uint8_t(~BREAK_HINT_KEY_SEEN), std::memory_order_relaxed);
      seen = down;
    }
    Sleep(BREAK_KEY_LOOK_MS);
  }
}

void keypad_start() {
  // The looking thread runs until the process ends, whatever becomes of the
  // window thread.
  HANDLE looker = watching_break_key ? CreateThread(nullptr, 0, look_at_break_key, nullptr, 0, nullptr) : nullptr;
  keyboard_hook = SetWindowsHookExW(WH_KEYBOARD_LL, follow_break_key, GetModuleHandleW(nullptr), 0);
  // With neither, nothing would tell the break test to look: let it look
  // every time, as it would with no hint at all.
  if (!keyboard_hook && !looker) note_break_key(true);
  if (looker) CloseHandle(looker);
}

void keypad_stop() {
  if (keyboard_hook) UnhookWindowsHookEx(keyboard_hook);
  keyboard_hook = nullptr;
  note_break_key(false);
}

uint16_t held_buttons_now() {
  uint16_t held = 0;
  for (const ButtonKey& key : BUTTON_KEYS) {
    // The top bit is set while the key is down, whichever window has the focus.
    if (uint16_t(GetAsyncKeyState(key.key)) & 0x8000u) held = uint16_t(held | key.button);
  }
  return held;
}
