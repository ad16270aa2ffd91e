// The file helper under SAVE and LOAD: what it reads, and that a replaced
// file keeps its permissions and no new file is ever left behind.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "device/break_hint.h"
#include "device/console.h"
#include "device/platform.h"

namespace {

namespace fs = std::filesystem;

class Files : public ::testing::Test {
 protected:
  fs::path directory;

  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "kiplo-files-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    directory = pattern;
  }
  void TearDown() override { fs::remove_all(directory); }

  std::string path(const char* name) { return (directory / name).string(); }

  void write(const char* name, const std::string& content) {
    std::ofstream(path(name), std::ios::binary) << content;
  }
  std::string read(const char* name) {
    std::ifstream file(path(name), std::ios::binary);
    std::ostringstream content;
    content << file.rdbuf();
    return content.str();
  }
  std::vector<std::string> names() {
    std::vector<std::string> found;
    for (const fs::directory_entry& entry : fs::directory_iterator(directory))
      found.push_back(entry.path().filename().string());
    std::sort(found.begin(), found.end());
    return found;
  }
  // Saves [content] to [name]; [fail] stands for a write that failed midway.
  bool save(const char* name, const std::string& content, bool fail = false) {
    FILE* stream = begin_saved_file(path(name).c_str());
    if (stream == nullptr) return false;
    bool written = std::fwrite(content.data(), 1, content.size(), stream) == content.size();
    return finish_saved_file(stream, written && !fail);
  }
  mode_t mode(const char* name) {
    struct stat status;
    EXPECT_EQ(stat(path(name).c_str(), &status), 0);
    return status.st_mode & 07777;
  }
};

TEST_F(Files, ReadsOnlyRegularFiles) {
  write("p.bas", "10 rem\r\n");
  fs::create_symlink("p.bas", directory / "link");
  fs::create_directory(directory / "d");
  ASSERT_EQ(mkfifo(path("fifo").c_str(), 0600), 0);
  for (const char* name : {"p.bas", "link"}) {
    FILE* stream = open_file_for_reading(path(name).c_str());
    EXPECT_NE(stream, nullptr) << name;
    if (stream != nullptr) std::fclose(stream);
  }
  // The FIFO has no writer: opening it must neither block nor succeed.
  for (std::string name : {path("d"), path("fifo"), path("missing"), std::string("/dev/null")})
    EXPECT_EQ(open_file_for_reading(name.c_str()), nullptr) << name;
}

TEST_F(Files, AReplacedFileKeepsItsPermissionsAndANewOneFollowsTheUmask) {
  write("p.bas", "old");
  ASSERT_EQ(chmod(path("p.bas").c_str(), 0640), 0);
  ASSERT_TRUE(save("p.bas", "new"));
  EXPECT_EQ(read("p.bas"), "new");
  EXPECT_EQ(mode("p.bas"), mode_t(0640));

  mode_t mask = umask(022);
  ASSERT_TRUE(save("q.bas", "q"));
  umask(mask);
  EXPECT_EQ(mode("q.bas"), mode_t(0644));
  EXPECT_EQ(names(), (std::vector<std::string>{"p.bas", "q.bas"}));
}

TEST_F(Files, AFailedSaveRemovesOnlyItsNewFile) {
  write("p.bas", "old");
  EXPECT_FALSE(save("p.bas", "new", true));
  EXPECT_FALSE(save("q.bas", "new", true));
  EXPECT_EQ(read("p.bas"), "old");
  EXPECT_EQ(names(), (std::vector<std::string>{"p.bas"}));
  // Nothing to write into: no directory, a directory, an empty name.
  fs::create_directory(directory / "d");
  for (const char* name : {"nodir/x.bas", "d"}) EXPECT_FALSE(save(name, "x")) << name;
  EXPECT_EQ(begin_saved_file(""), nullptr);
  // A file the user may not write is not replaced either, though its
  // directory would allow the rename.
  ASSERT_EQ(chmod(path("p.bas").c_str(), 0444), 0);
  if (access(path("p.bas").c_str(), W_OK) != 0) {  // the superuser may write anything
    EXPECT_FALSE(save("p.bas", "new"));
    EXPECT_EQ(read("p.bas"), "old");
  }
  EXPECT_EQ(names(), (std::vector<std::string>{"d", "p.bas"}));
}

#ifdef KIPLO_POSIX_CONSOLE
// The handlers of the POSIX console (install_console_break), which a
// platform with another console does not have.

// SIGTERM or SIGHUP in the middle of a SAVE: the handler removes the new
// file at once, so that nothing is left even if the process is killed
// before the SAVE ends, and the SAVE then fails, leaving the old file.
TEST_F(Files, TheEndOfTheSessionRemovesTheNewFileOfASaveUnderWay) {
  install_console_break();
  write("p.bas", "old");
  for (int signal_number : {SIGTERM, SIGHUP}) {
    FILE* stream = begin_saved_file(path("p.bas").c_str());
    ASSERT_NE(stream, nullptr);
    std::fputs("new", stream);
    EXPECT_EQ(names().size(), 2u) << signal_number;
    raise(signal_number);
    EXPECT_EQ(names(), std::vector<std::string>{"p.bas"}) << signal_number;
    EXPECT_FALSE(finish_saved_file(stream, true)) << signal_number;
    EXPECT_EQ(read("p.bas"), "old") << signal_number;
    EXPECT_TRUE(console_end_requested()) << signal_number;
    // The other tests' session goes on.
    break_hint.fetch_and(uint8_t(~BREAK_HINT_END));
  }
}

// A signal may come between a call that failed and the look at errno, so
// every handler leaves errno as it was, even one whose own calls fail: here
// the new file has gone before the handler comes to remove it.
TEST_F(Files, TheSignalHandlersKeepErrno) {
  install_console_break();
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    FILE* stream = begin_saved_file(path("p.bas").c_str());
    ASSERT_NE(stream, nullptr);
    for (const std::string& name : names()) fs::remove(directory / name);
    errno = E2BIG;
    raise(signal_number);
    EXPECT_EQ(errno, E2BIG) << signal_number;
    finish_saved_file(stream, false);
    take_console_break();
    break_hint.fetch_and(uint8_t(~BREAK_HINT_END));
  }
}
#endif

}  // namespace
