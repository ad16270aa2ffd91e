// LOAD and MERGE as the command loop carries them out: a file is read whole
// before any line of it is entered, so a read that fails, or a file too long
// to be a program, changes nothing; and a break stops the lines at once.
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cerrno>
#include <cstring>
#include <thread>

#include "device/console.h"
#include "device/platform.h"
#include "device/keypad.h"
#include "test_support.h"

// Reads that fail part way, as on a failing disk or a lost network file
// system: while [fail_after] is not -1, fdopen, which open_file_for_reading
// calls on the file it opened, gives a stream that reads the file and fails
// once [fail_after] bytes are read. Defined here, it takes the place of the
// C library's for the whole test program.
namespace {
long fail_after = -1;

struct FailingRead {
  int descriptor;
  size_t read;  // bytes read so far
};

ssize_t read_then_fail(void* cookie, char* buffer, size_t size) {
  FailingRead& file = *static_cast<FailingRead*>(cookie);
  size_t left = size_t(fail_after) - file.read;
  if (left == 0) {
    errno = EIO;
    return -1;
  }
  ssize_t got = read(file.descriptor, buffer, std::min(size, left));
  if (got > 0) file.read += size_t(got);
  return got;
}

int close_failing(void* cookie) { return close(static_cast<FailingRead*>(cookie)->descriptor); }
}  // namespace

extern "C" FILE* fdopen(int descriptor, const char* mode) {
  static auto real_fdopen = reinterpret_cast<FILE* (*)(int, const char*)>(dlsym(RTLD_NEXT, "fdopen"));
  if (fail_after < 0) return real_fdopen(descriptor, mode);
  static FailingRead file;
  file = {descriptor, 0};
  cookie_io_functions_t calls = {read_then_fail, nullptr, nullptr, close_failing};
  return fopencookie(&file, mode, calls);
}

namespace {

class ProgramFiles : public InterpreterFileTest {
 protected:
  void TearDown() override {
    fail_after = -1;
    take_console_break();
    InterpreterFileTest::TearDown();
  }
};

constexpr char LOAD_ERROR[] = "File Not Found or Load Error in 0\a\n";

TEST_F(ProgramFiles, AReadThatFailsChangesNothing) {
  // 16 bytes end inside line 20, whose first part would replace the user's.
  write("10 rem a\r\n20 A=1000\r\n30 rem b\r\n");
  for (long after : {0L, 16L, 31L}) {
    for (bool merge : {false, true}) {
      reset_interpreter();
      type("20 A=1000");
      type("40 B=2");
      fail_after = after;
      EXPECT_EQ(read_in(merge), std::string(LOAD_ERROR) + "20 A=1000\n40 B=2\n")
          << "failing after " << after << (merge ? ", merge" : ", load");
    }
  }
}

TEST_F(ProgramFiles, AFileAtTheLimitLoadsAndOneByteMoreChangesNothing) {
  // 4095 comment lines of 256 bytes each, line end included, and a stored
  // line of 256 bytes: 1 MiB.
  std::string text;
  for (int i = 0; i < 4095; i++) text += "'" + std::string(254, 'x') + "\n";
  std::string last = "10 rem " + std::string(248, 'y');
  text += last + "\n";
  ASSERT_EQ(text.size(), size_t(1) << 20);
  write(text);
  type("20 A=1");
  EXPECT_EQ(read_in(false), last + "\n");
  write(text + "\n");
  type("20 A=1");
  EXPECT_EQ(read_in(true), LOAD_ERROR + last + "\n20 A=1\n");
}

// A file that reports itself regular but has no end within reach: the limit
// ends the read at once.
TEST_F(ProgramFiles, AHugeSparseFileChangesNothing) {
  int descriptor = open(path().c_str(), O_WRONLY | O_CREAT, 0600);
  ASSERT_GE(descriptor, 0);
  ASSERT_EQ(ftruncate(descriptor, off_t(20) << 30), 0);
  close(descriptor);
  type("20 A=1");
  for (bool merge : {false, true}) EXPECT_EQ(read_in(merge), std::string(LOAD_ERROR) + "20 A=1\n");
}

// A Ctrl-C that comes while a file's lines go in stops them at the next
// line, and is taken with the break.
TEST_F(ProgramFiles, ABreakStopsTheLinesAtOnce) {
  write("10 a=1\n20 b=2\n");
  type("5 rem");
  break_hint.fetch_or(BREAK_HINT_CONSOLE);
  EXPECT_EQ(read_in(true), "Break in 0\a\n5 rem\n");
  EXPECT_FALSE(take_console_break());
}

// A SAVE to a pipe whose reader is slow waits in a write; a Ctrl-C there
// ends the SAVE with one message and is taken, and the next line runs.
TEST_F(ProgramFiles, ACtrlCDuringASaveToASlowReaderIsOneBreak) {
  install_console_break();
  std::string fifo = (directory / "fifo").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  // A pipe of one page, which a program of 11 KB fills at once.
  ASSERT_GE(fcntl(reader, F_SETPIPE_SZ, 4096), 0);
  for (int line = 10; line < 110; line++) type(std::to_string(line) + " rem " + std::string(100, 'x'));
  pthread_t saver = pthread_self();
  std::atomic<bool> saved{false};
  std::thread slow_reader([&] {
    // Once the pipe is full the SAVE waits in its next write.
    int queued = 0;
    for (int tries = 0; tries < 500 && queued < 4096; tries++) {
      usleep(10000);
      ioctl(reader, FIONREAD, &queued);
    }
    usleep(50000);
    pthread_kill(saver, SIGINT);
    // Should the SAVE go on waiting, it is let through after 3 s, so that
    // the test fails rather than hangs.
    char bytes[4096];
    for (int waited = 0; !saved; waited++) {
      usleep(10000);
      if (waited > 300 && read(reader, bytes, sizeof bytes) < 0) usleep(1000);
    }
  });
  std::string printed = type("save \"" + fifo + "\": debug 1");
  saved = true;
  slow_reader.join();
  close(reader);
  EXPECT_EQ(printed, "Break in 0\a\n");
  EXPECT_FALSE(console_break_pending());
  EXPECT_EQ(type("debug 2"), "2\r\n");
}

}  // namespace
