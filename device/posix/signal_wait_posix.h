// The waits that the console's signals end: the wait for input, shared by the
// plain console (console_posix.cpp) and the terminal's line editor
// (console_terminal_posix.cpp), the wait for output to drain
// (console_posix.cpp) and the sleep (timing_posix.cpp).
#pragma once
#include <cstdint>

// Waits until standard input can be read, unless a Ctrl-C or the end of the
// session is pending or comes during the wait. True when input can be read;
// false, with errno EINTR, for either, which stays pending for the caller,
// or with errno set by a failure of the wait itself.
bool wait_for_console_input();

// Waits until standard output can take more bytes, for at most
// [milliseconds] when that is not negative. Returns early, without saying
// why, at any signal and once the end of the session is pending: the caller
// tries its write again and decides.
void wait_for_console_output(long milliseconds);

// Waits [milliseconds], or less when a signal comes. False, at once, when
// the end of the session is pending or comes during the wait; a Ctrl-C only
// cuts the wait short and stays pending.
bool wait_unless_ending(long milliseconds);

// The clock these waits are measured by: microseconds from a fixed moment,
// never set back.
int64_t monotonic_microseconds();
