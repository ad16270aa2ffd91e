// The wait for console input that a Ctrl-C ends, shared by the plain console
// (console_posix.cpp) and the terminal's line editor
// (console_terminal_posix.cpp).
#pragma once

// Waits until standard input can be read, unless a Ctrl-C or the end of the
// session is pending or comes during the wait. True when input can be read;
// false, with errno EINTR, for either, which stays pending for the caller,
// or with errno set by a failure of the wait itself.
bool wait_for_console_input();
