// The fuzz target: each input is typed, line by line, into the real command
// loop from power-on state; then the program area must still be well formed
// and no file may be left open.
// Bytes after the first 0x1F of an input become the file "in", so file lines
// get fuzzed as well as typed ones.
//
// Program files live in a scratch directory of fixtures, rebuilt whenever an
// input may have changed it, so that every input sees the same files. While
// an input runs, every call that names a file is guarded: a name that leaves
// the scratch directory (absolute, or through "..") is refused, since a
// random program may well say save "/x".
//
// Only store_line and new_program may change the stored lines. The linker
// sends their calls through here too, and the text they leave is compared
// with the program area before their next call and at the end of the input:
// a write through a stale position that keeps the lines well formed shows
// up that way. (Comparing before every statement would point closer to the
// culprit but halves the speed; the replay with KIPLO_FUZZ_ECHO shows it.)
//
// To see what one input does: KIPLO_FUZZ_ECHO=1 fuzz_command_loop FILE.
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "interpreter/command_loop.h"
#include "interpreter/program_store.h"
#include "tests/fuzz/fuzz_devices.h"

namespace {

constexpr uint8_t FILE_SEPARATOR = 0x1F;

// ---------------------------------------------------------------------------
// The file guard

// True while the interpreter runs; outside, libFuzzer and the fixture code
// reach the file system unguarded.
bool inside_run = false;
// Set by any call during a run that may have changed the scratch directory.
bool scratch_changed = true;
// Absolute paths libFuzzer writes crash reports to, which it may do in the
// middle of a run.
std::vector<std::string> artifact_paths;

bool has_parent_component(const char* path) {
  for (const char* part = path; *part != '\0';) {
    const char* end = std::strchr(part, '/');
    size_t length = end ? size_t(end - part) : std::strlen(part);
    if (length == 2 && part[0] == '.' && part[1] == '.') return true;
    if (end == nullptr) break;
    part = end + 1;
  }
  return false;
}

// A call that names a file costs about as much as this many statements, so
// that a program saving in a loop stays as quick as any other.
constexpr uint32_t FILE_CALL_COST = 100;

bool path_allowed(const char* path) {
  if (!inside_run || path == nullptr) return true;
  fuzz_keypad_charge(FILE_CALL_COST);
  if (path[0] != '/') return !has_parent_component(path);
  if (std::strcmp(path, "/dev/null") == 0 || std::strcmp(path, "/dev/full") == 0) return true;
  for (const std::string& allowed : artifact_paths)
    if (std::strncmp(path, allowed.c_str(), allowed.size()) == 0 &&
        std::strchr(path + allowed.size(), '/') == nullptr)
      return true;
  return false;
}

// Checks [path] for a call that may change files; false (with errno set)
// when it must be refused.
bool allow_change(const char* path) {
  if (inside_run) scratch_changed = true;
  if (path_allowed(path)) return true;
  errno = EACCES;
  return false;
}

bool allow_read(const char* path) {
  if (path_allowed(path)) return true;
  errno = EACCES;
  return false;
}

bool mode_writes(const char* mode) { return std::strpbrk(mode, "wa+") != nullptr; }
bool flags_write(int flags) { return (flags & (O_WRONLY | O_RDWR | O_CREAT | O_TRUNC)) != 0; }

}  // namespace

// The linker sends the program's own calls here (--wrap); __real_ is libc's.
extern "C" {
FILE* __real_fopen(const char* path, const char* mode);
FILE* __real_freopen(const char* path, const char* mode, FILE* stream);
int __real_open(const char* path, int flags, ...);
int __real_openat(int directory, const char* path, int flags, ...);
int __real_creat(const char* path, mode_t mode);
int __real_rename(const char* from, const char* to);
int __real_renameat(int from_directory, const char* from, int to_directory, const char* to);
int __real_unlink(const char* path);
int __real_unlinkat(int directory, const char* path, int flags);
int __real_remove(const char* path);
int __real_rmdir(const char* path);
int __real_mkdir(const char* path, mode_t mode);
int __real_mkstemp(char* pattern);
int __real_mkostemp(char* pattern, int flags);
int __real_link(const char* from, const char* to);
int __real_symlink(const char* target, const char* path);
int __real_truncate(const char* path, off_t length);
int __real_chmod(const char* path, mode_t mode);
int __real_fsync(int descriptor);

FILE* __wrap_fopen(const char* path, const char* mode) {
  bool ok = mode_writes(mode) ? allow_change(path) : allow_read(path);
  return ok ? __real_fopen(path, mode) : nullptr;
}
FILE* __wrap_freopen(const char* path, const char* mode, FILE* stream) {
  bool ok = mode_writes(mode) ? allow_change(path) : allow_read(path);
  return ok ? __real_freopen(path, mode, stream) : nullptr;
}
static mode_t variadic_mode(int flags, va_list arguments) {
  return (flags & (O_CREAT | O_TMPFILE)) != 0 ? mode_t(va_arg(arguments, int)) : 0;
}
int __wrap_open(const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  mode_t mode = variadic_mode(flags, arguments);
  va_end(arguments);
  bool ok = flags_write(flags) ? allow_change(path) : allow_read(path);
  return ok ? __real_open(path, flags, mode) : -1;
}
int __wrap_openat(int directory, const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  mode_t mode = variadic_mode(flags, arguments);
  va_end(arguments);
  bool ok = flags_write(flags) ? allow_change(path) : allow_read(path);
  return ok ? __real_openat(directory, path, flags, mode) : -1;
}
int __wrap_creat(const char* path, mode_t mode) {
  return allow_change(path) ? __real_creat(path, mode) : -1;
}
int __wrap_rename(const char* from, const char* to) {
  return allow_change(from) && allow_change(to) ? __real_rename(from, to) : -1;
}
int __wrap_renameat(int from_directory, const char* from, int to_directory, const char* to) {
  return allow_change(from) && allow_change(to) ? __real_renameat(from_directory, from, to_directory, to)
                                                : -1;
}
int __wrap_unlink(const char* path) { return allow_change(path) ? __real_unlink(path) : -1; }
int __wrap_unlinkat(int directory, const char* path, int flags) {
  return allow_change(path) ? __real_unlinkat(directory, path, flags) : -1;
}
int __wrap_remove(const char* path) { return allow_change(path) ? __real_remove(path) : -1; }
int __wrap_rmdir(const char* path) { return allow_change(path) ? __real_rmdir(path) : -1; }
int __wrap_mkdir(const char* path, mode_t mode) {
  return allow_change(path) ? __real_mkdir(path, mode) : -1;
}
int __wrap_mkstemp(char* pattern) { return allow_change(pattern) ? __real_mkstemp(pattern) : -1; }
int __wrap_mkostemp(char* pattern, int flags) {
  return allow_change(pattern) ? __real_mkostemp(pattern, flags) : -1;
}
int __wrap_link(const char* from, const char* to) {
  return allow_change(from) && allow_change(to) ? __real_link(from, to) : -1;
}
int __wrap_symlink(const char* target, const char* path) {
  return allow_change(target) && allow_change(path) ? __real_symlink(target, path) : -1;
}
int __wrap_truncate(const char* path, off_t length) {
  return allow_change(path) ? __real_truncate(path, length) : -1;
}
int __wrap_chmod(const char* path, mode_t mode) {
  return allow_change(path) ? __real_chmod(path, mode) : -1;
}
// A program that saves in a loop would spend the fuzzer's time waiting for
// the disk, and nothing in the process can tell whether the data reached it.
int __wrap_fsync(int descriptor) {
  if (!inside_run) return __real_fsync(descriptor);
  return fcntl(descriptor, F_GETFD) == -1 ? -1 : 0;
}
}

// ---------------------------------------------------------------------------
// The program text guard

namespace {

// The stored lines as the last store_line or new_program left them.
uint8_t text_copy[PROGRAM_AREA_SIZE];
uint16_t text_copy_size = 0;
// False while the lines are changed on purpose (power-on clears the area
// before new_program runs).
bool text_copy_valid = false;

void copy_program_text() {
  std::memcpy(text_copy, program_area, program_size);
  text_copy_size = program_size;
  text_copy_valid = true;
}

// Aborts when the stored lines differ from what store_line or new_program
// last left.
void check_program_text() {
  if (!text_copy_valid) return;
  if (program_size == text_copy_size && std::memcmp(program_area, text_copy, program_size) == 0) return;
  size_t at = 0;
  while (at < program_size && at < text_copy_size && program_area[at] == text_copy[at]) at++;
  std::fprintf(stderr, "fuzz: the stored lines changed outside store_line and new_program "
               "(size %u, was %u; first difference at byte %zu)\n",
               unsigned(program_size), unsigned(text_copy_size), at);
  std::abort();
}

}  // namespace

extern "C" {
void __real__Z10store_linev();
void __real__Z11new_programv();

void __wrap__Z10store_linev() {
  check_program_text();
  __real__Z10store_linev();
  copy_program_text();
}
void __wrap__Z11new_programv() {
  check_program_text();
  __real__Z11new_programv();
  copy_program_text();
}
}

namespace {

// ---------------------------------------------------------------------------
// The scratch directory

int home_directory = -1;     // where the fuzzer was started
int scratch_directory = -1;  // this process's fixtures
std::string scratch_path;

void fail_setup(const char* what) {
  std::fprintf(stderr, "fuzz set-up: %s: %s\n", what, std::strerror(errno));
  std::abort();
}

void write_fixture(const char* name, const std::string& content) {
  FILE* file = std::fopen(name, "wb");
  if (file == nullptr || std::fwrite(content.data(), 1, content.size(), file) != content.size() ||
      std::fclose(file) != 0)
    fail_setup(name);
}

int remove_entry(const char* path, const struct stat*, int, struct FTW* position) {
  if (position->level == 0) return 0;  // the scratch directory itself stays
  return std::remove(path) == 0 ? 0 : -1;
}

std::string long_lines() {
  std::string text = "10 rem ";
  text.append(300, 'x');
  text += "\r\n20 print 1";
  for (int i = 0; i < 80; i++) text += ":a=a+1";
  text += "\r\nprint ";
  text.append(260, '7');
  text += "\r\n30 ' the last line has no line end; the next is 255 bytes\r\n";
  text += "40 rem ";
  text.append(255 - 7, 'y');
  text += "\r\n50 end";
  return text;
}

std::string binary_bytes() {
  std::string text;
  for (int round = 0; round < 3; round++)
    for (int byte = 0; byte < 256; byte++) text += char(byte);
  return text;
}

// Every file the interpreter might meet: a good program, a program with
// direct lines in it, bytes that are no text, NULs inside lines, lines past
// the 255-byte limit, a directory, a FIFO that nobody writes to or reads
// from, and a device that refuses every write.
void build_scratch() {
  if (nftw(".", remove_entry, 8, FTW_DEPTH | FTW_PHYS) != 0) fail_setup("clearing the scratch directory");
  write_fixture("prog",
                "10 ' count down, then a subroutine\r\n"
                "20 for i=3 to 1 step -1: print i;: next\r\n"
                "30 gosub 100: locate 1,2: print \"done\";@(0)\r\n"
                "40 end\r\n"
                "100 @(0)=@(0)+1: return\r\n");
  write_fixture("direct",
                "10 a=1\r\n"
                "print a\r\n"
                "for i=1 to 2\r\n"
                "20 b=2\r\n"
                "next\r\n"
                "30 gosub 40\r\n"
                "40 return\r\n"
                "run\r\n");
  write_fixture("bin", binary_bytes());
  static const char nul_lines[] = "10 print 1\r\n20 \0 rem\r\n30 print\0 3\r\n\0\0\0\r\n40 end";
  write_fixture("nul", std::string(nul_lines, sizeof nul_lines - 1));
  write_fixture("long", long_lines());
  write_fixture("empty", "");
  if (mkdir("dir", 0700) != 0) fail_setup("dir");
  if (mkfifo("fifo", 0600) != 0) fail_setup("fifo");
  if (symlink("/dev/full", "full") != 0) fail_setup("full");
  scratch_changed = false;
}

void remove_scratch() {
  if (scratch_path.empty()) return;
  if (fchdir(scratch_directory) == 0) nftw(".", remove_entry, 8, FTW_DEPTH | FTW_PHYS);
  if (fchdir(home_directory) == 0) rmdir(scratch_path.c_str());
}

void make_scratch() {
  home_directory = open(".", O_RDONLY | O_DIRECTORY);
  if (home_directory < 0) fail_setup("the current directory");
  const char* temporary = std::getenv("TMPDIR");
  std::string pattern = std::string(temporary && *temporary ? temporary : "/tmp") + "/kiplo-fuzz-XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (mkdtemp(name.data()) == nullptr) fail_setup("mkdtemp");
  scratch_path = name.data();
  scratch_directory = open(scratch_path.c_str(), O_RDONLY | O_DIRECTORY);
  if (scratch_directory < 0) fail_setup("the scratch directory");
  std::atexit(remove_scratch);
}

// The lowest descriptor free now; an input that leaves a file open takes the
// one that was lowest before it ran.
int lowest_free() {
  int probe = fcntl(scratch_directory, F_DUPFD_CLOEXEC, 0);
  if (probe < 0) fail_setup("fcntl");
  close(probe);
  return probe;
}

// ---------------------------------------------------------------------------
// Arguments

std::string absolute(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  char here[4096];
  if (getcwd(here, sizeof here) == nullptr) fail_setup("getcwd");
  return std::string(here) + "/" + path;
}

// Crash reports are written while a run is under way, with the scratch
// directory as the current one. Their paths are made absolute here, before
// libFuzzer reads its flags, so that they land where the user asked (by
// default, where the fuzzer was started) and the guard lets them through.
void make_artifact_paths_absolute(int* argc, char*** argv) {
  static std::vector<std::string> arguments;
  static std::vector<char*> pointers;
  bool has_prefix = false;
  for (int i = 0; i < *argc; i++) {
    std::string argument = (*argv)[i];
    for (const char* flag : {"-artifact_prefix=", "-exact_artifact_path="}) {
      size_t length = std::strlen(flag);
      if (argument.compare(0, length, flag) != 0) continue;
      argument = flag + absolute(argument.substr(length));
      artifact_paths.push_back(argument.substr(length));
      has_prefix = true;
    }
    arguments.push_back(argument);
  }
  if (!has_prefix) {
    arguments.push_back("-artifact_prefix=" + absolute(""));
    artifact_paths.push_back(absolute(""));
  }
  for (std::string& argument : arguments) pointers.push_back(&argument[0]);
  pointers.push_back(nullptr);
  *argc = int(arguments.size());
  *argv = pointers.data();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  make_artifact_paths_absolute(argc, argv);
  make_scratch();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const uint8_t* separator = static_cast<const uint8_t*>(std::memchr(data, FILE_SEPARATOR, size));
  size_t typed_size = separator ? size_t(separator - data) : size;

  if (fchdir(scratch_directory) != 0) fail_setup("entering the scratch directory");
  if (scratch_changed) build_scratch();
  if (separator != nullptr)
    write_fixture("in", std::string(reinterpret_cast<const char*>(separator + 1), size - typed_size - 1));
  else if (unlink("in") != 0 && errno != ENOENT)
    fail_setup("in");

  int free_before = lowest_free();
  text_copy_valid = false;
  reset_interpreter();
  fuzz_console_begin(data, typed_size);
  fuzz_keypad_begin();
  inside_run = true;
  command_loop();
  inside_run = false;

  if (!program_area_well_formed()) {
    std::fprintf(stderr, "fuzz: the program area is malformed after this input\n");
    std::abort();
  }
  check_program_text();
  int free_after = lowest_free();
  if (free_after != free_before) {
    std::fprintf(stderr, "fuzz: this input %s (lowest free descriptor %d, was %d)\n",
                 free_after > free_before ? "left a file open" : "closed a descriptor it did not own",
                 free_after, free_before);
    std::abort();
  }
  if (fchdir(home_directory) != 0) fail_setup("leaving the scratch directory");
  return 0;
}
