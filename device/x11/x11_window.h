// What the X11 screen window and the X11 key pad share, and nothing the
// interpreter sees. The window thread owns the one display connection, so the
// key pad's X calls below are all made on that thread, from its event loop.
#pragma once
#include <X11/Xlib.h>

#include "device/platform_support.h"

// Prepares held-button tracking on [display]: maps the button keys to key
// codes, asks for raw key events on the root window and reads the keyboard
// once. Returns false when the server lacks XInput 2, in which case held
// buttons are only as fresh as the last keypad_read_keyboard.
bool keypad_start(Display* display);

// Takes [event] if it is one the key pad follows (a raw key event or a key
// map change) and returns true; returns false for every other event.
bool keypad_handle_event(Display* display, XEvent* event);

// Reads the whole keyboard state again. Called when the focus moves, since a
// key released while a grab held the keyboard may never have been reported.
void keypad_read_keyboard(Display* display);

// Forgets every held button; called when the connection ends, so that a key
// held at that moment is not reported as held for ever.
void keypad_release_all();
