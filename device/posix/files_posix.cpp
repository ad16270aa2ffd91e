// Program files on POSIX systems. Reads open with O_NONBLOCK and look at the
// file before using it, so that a FIFO or a device can neither block nor
// feed the interpreter for ever. SAVE writes a regular file as a new file
// beside it and renames that over the old name, so that a failed SAVE leaves
// the old program as it was.
#include "device/platform.h"

#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "device/posix/files_posix.h"

// What begin_saved_file leaves for finish_saved_file.
struct SaveState {
  bool replacing;             // the stream writes a new file that replaces target
  char target[PATH_MAX];      // the file [name] leads to, symbolic links followed
  char temporary[PATH_MAX];   // the new file, in target's directory
};
static SaveState save;

// Set while save.temporary names a file that SAVE made and has not yet
// renamed or removed: only then may the signal handler remove it.
static volatile sig_atomic_t temporary_made = 0;

void remove_unfinished_save() {
  if (temporary_made == 0) return;
  temporary_made = 0;
  unlink(save.temporary);
}

// Makes the new file with SIGTERM and SIGHUP held back, so that the handler
// sees either no name or a whole one.
static int make_temporary() {
  sigset_t signals, previous;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &signals, &previous);
  int descriptor = mkstemp(save.temporary);
  temporary_made = descriptor >= 0;
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return descriptor;
}

// Removes the new file and forgets it.
static void remove_temporary() {
  temporary_made = 0;
  unlink(save.temporary);
}

// Linux gives up on a path after 40 symbolic links; so do we.
constexpr int MAX_LINK_HOPS = 40;

static bool copy_path(char* destination, const char* source) {
  size_t length = std::strlen(source);
  if (length >= PATH_MAX) return false;
  std::memcpy(destination, source, length + 1);
  return true;
}

// The length of the directory part of [path], its last '/' included; 0 for
// a bare name in the current directory.
static size_t directory_length(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash ? size_t(slash - path) + 1 : 0;
}

// Follows the symbolic links from [name] into [path]: the file they lead to,
// which need not exist yet. false on a loop or a path too long.
static bool follow_links(const char* name, char* path) {
  if (!copy_path(path, name)) return false;
  for (int hops = 0; hops < MAX_LINK_HOPS; hops++) {
    struct stat status;
    if (lstat(path, &status) != 0 || !S_ISLNK(status.st_mode)) return true;
    char link[PATH_MAX];
    ssize_t length = readlink(path, link, sizeof link - 1);
    if (length < 0) return false;
    link[length] = '\0';
    // A relative link is read from the directory that holds the link.
    size_t kept = link[0] == '/' ? 0 : directory_length(path);
    if (kept + size_t(length) >= PATH_MAX) return false;
    std::memcpy(path + kept, link, size_t(length) + 1);
  }
  return false;
}

// Opens an existing file that cannot be replaced for writing in place. A
// FIFO with no reader fails at once instead of blocking; once open, writes
// block as usual, so that a slow reader is waited for rather than failed.
static FILE* open_in_place(const char* path) {
  int descriptor = open(path, O_WRONLY | O_TRUNC | O_NONBLOCK | O_NOCTTY);
  if (descriptor < 0) return nullptr;
  int flags = fcntl(descriptor, F_GETFL);
  FILE* stream = flags < 0 || fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK) != 0 ? nullptr
                                                                                   : fdopen(descriptor, "wb");
  if (stream == nullptr) close(descriptor);
  return stream;
}

static mode_t new_file_mode() {
  mode_t mask = umask(0);
  umask(mask);
  return mode_t(0666 & ~mask);
}

// Creates the new file beside [save.target] with the permissions, and where
// it may, the owner of the file it replaces ([old], or none).
static FILE* open_replacement(const struct stat* old) {
  size_t kept = directory_length(save.target);
  constexpr char PATTERN[] = ".kiplo-save-XXXXXX";
  if (kept + sizeof PATTERN > PATH_MAX) return nullptr;
  std::memcpy(save.temporary, save.target, kept);
  std::memcpy(save.temporary + kept, PATTERN, sizeof PATTERN);
  int descriptor = make_temporary();
  if (descriptor < 0) return nullptr;
  // Only the superuser may give a file away; for anyone else this keeps at
  // most the group, and failing changes nothing.
  if (old != nullptr && fchown(descriptor, old->st_uid, old->st_gid) != 0) {
  }
  mode_t mode = old != nullptr ? mode_t(old->st_mode & 07777) : new_file_mode();
  FILE* stream = fchmod(descriptor, mode) == 0 ? fdopen(descriptor, "wb") : nullptr;
  if (stream == nullptr) {
    close(descriptor);
    remove_temporary();
    return nullptr;
  }
  save.replacing = true;
  return stream;
}

FILE* open_file_for_reading(const char* name) {
  int descriptor = open(name, O_RDONLY | O_NONBLOCK | O_NOCTTY);
  if (descriptor < 0) return nullptr;
  struct stat status;
  FILE* stream = fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode) ? fdopen(descriptor, "rb") : nullptr;
  if (stream == nullptr) close(descriptor);
  return stream;
}

FILE* begin_saved_file(const char* name) {
  save.replacing = false;
  if (name[0] == '\0') return nullptr;
  struct stat status;
  bool exists = stat(name, &status) == 0;
  if (exists && !S_ISREG(status.st_mode)) return open_in_place(name);
  if (!follow_links(name, save.target)) return nullptr;
  if (!exists) return open_replacement(nullptr);
  // Some links only the kernel can follow (/dev/stdout to wherever the
  // output goes); they lead to no path that a new file could replace.
  struct stat target;
  if (stat(save.target, &target) != 0 || target.st_dev != status.st_dev || target.st_ino != status.st_ino)
    return open_in_place(name);
  // Renaming needs only the directory's permission; a file the user may not
  // write stays protected, as it would be if it were written in place.
  if (access(save.target, W_OK) != 0) return nullptr;
  return open_replacement(&status);
}

bool finish_saved_file(FILE* stream, bool written) {
  // Buffered data may only fail to reach the file when it is flushed.
  bool ok = std::fflush(stream) == 0 && written;
  if (save.replacing) ok = fsync(fileno(stream)) == 0 && ok;
  ok = std::fclose(stream) == 0 && ok;
  if (!save.replacing) return ok;
  // A handler that comes after the rename finds the name gone: harmless.
  if (ok) ok = rename(save.temporary, save.target) == 0;
  if (ok)
    temporary_made = 0;
  else
    remove_temporary();
  return ok;
}
