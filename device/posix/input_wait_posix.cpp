// The console's wait for input. SIGINT, SIGTERM and SIGHUP are held back from
// the test of a pending Ctrl-C or end until ppoll waits, so that one arriving
// in between still ends the wait instead of being left pending until the
// next key.
#include "device/posix/input_wait_posix.h"

#include <cerrno>
#include <csignal>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include "device/console.h"

bool wait_for_console_input() {
  sigset_t interrupt, previous;
  sigemptyset(&interrupt);
  sigaddset(&interrupt, SIGINT);
  sigaddset(&interrupt, SIGTERM);
  sigaddset(&interrupt, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &interrupt, &previous);
  bool ready = false;
  if (console_break_pending() || console_end_requested()) {
    errno = EINTR;
  } else {
    struct pollfd input = {STDIN_FILENO, POLLIN, 0};
    ready = ppoll(&input, 1, nullptr, &previous) >= 0;
  }
  // A Ctrl-C that came together with the input is delivered here, and stays
  // pending for the caller.
  int error = errno;
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  errno = error;
  return ready;
}
