// What the Win32 screen window, key pad and console share, and nothing the
// interpreter sees. The key pad's keyboard hook lives on the window thread,
// whose message loop serves it.
#pragma once
#include "device/platform_support.h"

// Installs the low-level keyboard hook that follows the break key and starts
// the thread that looks at the break key's state beside it; called on the
// window thread before its message loop. When neither can be had, the break
// test falls back to reading the key state before every statement.
void keypad_start();

// Removes the hook and forgets the break key; called on the window thread
// when its message loop has ended.
void keypad_stop();

// Lets the thread that looks at the break key rest while the console waits
// for a line ([watching] false) and wakes it when the wait is over: no
// statement runs meanwhile, so nothing could use what it sees.
void watch_break_key(bool watching);
