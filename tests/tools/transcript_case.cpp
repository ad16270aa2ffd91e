// Running and checking one case. A case goes through three stages: set-up
// (directory, fixtures, process), the actions in order, and the checks after
// the exit. A stage that fails records its failure and ends the case there;
// the checks after the exit all run, so that one failure does not hide another.

#include "transcript_case.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "transcript_child.h"

namespace fs = std::filesystem;

namespace {

constexpr int OUTPUT_WAIT_MS = 10000;  // longest wait for the output before a signal
constexpr int SIGNAL_SETTLE_MS = 50;   // lets the interpreter get back into its loop first
constexpr int EXIT_DRAIN_MS = 500;     // how long a descendant may hold the pipes after exit

const char BANNER_MISSING[] = "stdout does not begin with the two banner lines (\"KIPLO Tiny BASIC...\")";

// ---------------------------------------------------------------------------
// The banner and the files of a case.

enum class BannerState { Incomplete, Bad, Good };

// Checks the two banner lines; on success [body] is where the rest begins.
BannerState banner(const std::string& out, size_t& body) {
  static const std::string title = "KIPLO Tiny BASIC";
  size_t first = out.find('\n');
  // Until the first line is complete, only a start that can no longer become the title is bad.
  size_t known = std::min(first == std::string::npos ? out.size() : first, title.size());
  if (out.compare(0, known, title, 0, known) != 0) return BannerState::Bad;
  if (first == std::string::npos) return BannerState::Incomplete;
  if (first < title.size()) return BannerState::Bad;
  size_t second = out.find('\n', first + 1);
  if (second == std::string::npos) return BannerState::Incomplete;
  body = second + 1;
  return BannerState::Good;
}

std::string body_of(const std::string& out) {
  size_t body = 0;
  return banner(out, body) == BannerState::Good ? out.substr(body) : out;
}

bool write_file(const fs::path& path, const std::string& bytes) {
  std::error_code ignored;
  fs::create_directories(path.parent_path(), ignored);
  std::ofstream file(path, std::ios::binary);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(file);
}

// The case's own directory, removed with everything in it when the case ends.
struct TempDirectory {
  fs::path path;  // empty until made

  bool make(std::string& error) {
    std::error_code ec;
    std::string pattern = (fs::temp_directory_path(ec) / "kiplo-transcript-XXXXXX").string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (!mkdtemp(name.data())) {
      error = std::string("cannot make a temporary directory: ") + std::strerror(errno);
      return false;
    }
    path = name.data();
    return true;
  }
  ~TempDirectory() {
    std::error_code ignored;
    if (!path.empty()) fs::remove_all(path, ignored);
  }
};

// ---------------------------------------------------------------------------
// One case on its way.

struct CaseRun {
  const Case& c;
  TempDirectory directory;  // declared before the child, so that the child is killed first
  Child child;
  Clock::time_point deadline;
  std::vector<Failure> failures;

  explicit CaseRun(const Case& which) : c(which) {}

  bool fail(int line, const std::string& headline, const std::string& detail = "") {
    failures.push_back({line, headline, detail});
    return false;
  }
};

std::string timeout_text(const Case& c) {
  std::ostringstream s;
  s << c.timeout_seconds;
  return s.str();
}

// Ends the child and fails the case, showing its output beside the first
// [pieces] of the expected output.
bool fail_with_output(CaseRun& run, int line, const std::string& headline, size_t pieces) {
  run.child.kill_group();
  run.child.drain();
  std::string detail =
      run.child.out.empty() ? "    stdout (empty)\n" : side_by_side(run.c.output, pieces, body_of(run.child.out));
  if (!run.child.err.empty()) detail += listing("stderr", run.child.err);
  return run.fail(line, headline, detail);
}

// --- set-up

bool make_special_file(const fs::path& directory, const SpecialFile& special, std::string& error) {
  fs::path path = directory / special.name;
  std::error_code ignored;
  fs::create_directories(path.parent_path(), ignored);
  int result = 0;
  if (special.kind == SpecialKind::Symlink)
    result = symlink(special.target.c_str(), path.c_str());
  else if (special.kind == SpecialKind::Hardlink)
    result = link((directory / special.target).c_str(), path.c_str());
  else
    result = mkfifo(path.c_str(), 0644);
  if (result == 0) return true;
  error = "cannot make " + special.name + ": " + std::strerror(errno);
  return false;
}

bool set_up(CaseRun& run, const Programs& programs) {
  const Case& c = run.c;
  if (c.uses_probe() && programs.probe.empty()) return run.fail(c.line, "this case checks the screen and needs --probe");
  std::string error;
  if (!run.directory.make(error)) return run.fail(c.line, error);
  for (const FileEntry& fixture : c.fixtures) {
    if (!write_file(run.directory.path / fixture.name, fixture.content.joined()))
      return run.fail(fixture.line, "cannot write the fixture " + fixture.name);
  }
  for (const SpecialFile& special : c.special_files) {
    if (!make_special_file(run.directory.path, special, error)) return run.fail(special.line, error);
  }
  const std::vector<std::string>& command = c.uses_probe() ? programs.probe : programs.kiplo;
  run.child.text_streams = programs.text_streams;
  if (!run.child.start(command, run.directory.path.string(), c.file_size_limit, error)) return run.fail(c.line, error);
  run.deadline = Clock::now() + std::chrono::milliseconds(static_cast<long>(c.timeout_seconds * 1000));
  return true;
}

// --- actions

bool sleep_for(CaseRun& run, const Action& action) {
  run.child.pump_until(std::min(run.deadline, Clock::now() + std::chrono::milliseconds(action.milliseconds)));
  if (Clock::now() < run.deadline) return true;
  return fail_with_output(run, action.line, "timed out after " + timeout_text(run.c) + " s during !sleep",
                          run.c.output.pieces.size());
}

enum class Progress { Waiting, Ready, Failed };

// The directive that sends the signal of [action], for messages.
std::string directive(const Action& action) {
  if (action.signal_number == SIGTERM) return "!sigterm";
  if (action.signal_number == SIGHUP) return "!sighup";
  return "!sigint";
}

// One look at the output that must be complete before the signal of [action]:
// all there, possibly still coming, or failed (recorded) since it can no longer match.
Progress look_before_signal(CaseRun& run, const Action& action, const std::string& wanted, Clock::time_point until) {
  const Case& c = run.c;
  const std::string& out = run.child.out;
  size_t body = 0;
  BannerState state = banner(out, body);
  if (state == BannerState::Bad) {
    fail_with_output(run, c.line, BANNER_MISSING, action.expected_pieces);
    return Progress::Failed;
  }
  if (state == BannerState::Good) {
    std::string so_far = out.substr(body);
    if (so_far == wanted) return Progress::Ready;
    if (so_far.size() > wanted.size() || wanted.compare(0, so_far.size(), so_far) != 0) {
      size_t offset = first_difference(wanted, so_far);
      int line = offset >= wanted.size() ? action.line : c.output.line_at(offset, action.line);
      fail_with_output(run, line, "stdout differs from what must be there before " + directive(action) + " at line " +
                                      std::to_string(action.line), action.expected_pieces);
      return Progress::Failed;
    }
  }
  if (run.child.exited && !run.child.outputs_open()) {
    // Blame the first expected line that never came, since that is what is missing.
    size_t offset = first_difference(wanted, body_of(out));
    fail_with_output(run, c.output.line_at(offset, action.line),
                     "the interpreter ended before the output expected before " + directive(action) + " at line " +
                         std::to_string(action.line) + " appeared",
                     action.expected_pieces);
    return Progress::Failed;
  }
  if (Clock::now() >= until) {
    std::string why = until >= run.deadline ? "timed out after " + timeout_text(c) + " s" : "gave up after 10 s";
    fail_with_output(run, action.line, why + " waiting for the output expected before " + directive(action),
                     action.expected_pieces);
    return Progress::Failed;
  }
  return Progress::Waiting;
}

bool send_signal(CaseRun& run, const Action& action) {
  std::string wanted = run.c.output.joined(action.expected_pieces);
  Clock::time_point until = std::min(run.deadline, Clock::now() + std::chrono::milliseconds(OUTPUT_WAIT_MS));
  for (;;) {
    Progress progress = look_before_signal(run, action, wanted, until);
    if (progress == Progress::Failed) return false;
    if (progress == Progress::Ready) break;
    run.child.pump(ms_until(until));
  }
  run.child.pump_until(Clock::now() + std::chrono::milliseconds(SIGNAL_SETTLE_MS));
  run.child.interrupt(action.signal_number);
  return true;
}

// Input is only queued; every other action first sends what is queued.
bool perform(CaseRun& run, const Action& action) {
  if (action.kind == ActionKind::Input) {
    run.child.send(action.input);
    return true;
  }
  run.child.flush_input(run.deadline);
  if (action.kind == ActionKind::Sleep) return sleep_for(run, action);
  return send_signal(run, action);
}

// Performs every action, closes the input and waits for an exit that was not a signal.
bool run_to_exit(CaseRun& run) {
  const Case& c = run.c;
  for (const Action& action : c.actions) {
    if (!perform(run, action)) return false;
  }
  run.child.flush_input(run.deadline);
  run.child.close_input();
  if (!run.child.await_exit(run.deadline, EXIT_DRAIN_MS))
    return fail_with_output(run, c.line, "timed out after " + timeout_text(c) + " s", c.output.pieces.size());
  run.child.kill_group();
  run.child.drain();
  if (WIFSIGNALED(run.child.status))
    return fail_with_output(run, c.line, "the interpreter was killed by signal " + signal_name(WTERMSIG(run.child.status)),
                            c.output.pieces.size());
  return true;
}

// --- checks after the exit

// Returns whether stdout was shown, so that later failures need not show it again.
bool check_stdout(CaseRun& run) {
  const Case& c = run.c;
  size_t body = 0;
  if (banner(run.child.out, body) != BannerState::Good) {
    run.fail(c.line, BANNER_MISSING, listing("stdout", run.child.out));
    return true;
  }
  std::string actual = run.child.out.substr(body);
  std::string wanted = c.output.joined();
  if (actual == wanted) return false;
  size_t offset = first_difference(wanted, actual);
  std::string headline = offset >= wanted.size() ? "stdout goes on after the expected output" : "stdout differs";
  run.fail(c.output.line_at(offset, c.line), headline, side_by_side(c.output, c.output.pieces.size(), actual));
  return true;
}

void check_exit_code(CaseRun& run, bool output_shown) {
  const Case& c = run.c;
  int code = WEXITSTATUS(run.child.status);
  if (code == c.exit_code) return;
  run.fail(c.exit_line ? c.exit_line : c.line,
           "exit code " + std::to_string(code) + ", expected " + std::to_string(c.exit_code),
           output_shown ? "" : listing("stdout after the banner", body_of(run.child.out)));
}

// Any stderr fails the case, except the probe's screen dump at its end, which
// goes to [screen]. Returns whether a dump was read.
bool check_stderr(CaseRun& run, ProbeScreen& screen) {
  const Case& c = run.c;
  const std::string& err = run.child.err;
  if (!c.uses_probe()) {
    if (!err.empty()) run.fail(c.line, "unexpected stderr output", listing("stderr", err));
    return false;
  }
  std::string before, message;
  if (!parse_probe_dump(err, before, screen, message)) {
    run.fail(c.line, message, listing("stderr", err));
    return false;
  }
  if (!before.empty()) run.fail(c.line, "unexpected stderr output", listing("stderr", before));
  return true;
}

// The name of a file in [directory] that [name] stands for: the file itself,
// or for a name that ends in '*', the first one that starts with the rest.
// Empty when there is none.
std::string existing_file(const fs::path& directory, const std::string& name) {
  std::error_code ec;
  if (name.back() != '*') return fs::exists(directory / name, ec) ? name : "";
  fs::path start = fs::path(name.substr(0, name.size() - 1));
  fs::path folder = directory / start.parent_path();
  std::string prefix = start.filename().string();
  for (const fs::directory_entry& entry : fs::directory_iterator(folder, ec)) {
    std::string file = entry.path().filename().string();
    if (file.compare(0, prefix.size(), prefix) == 0) return (start.parent_path() / file).string();
  }
  return "";
}

void check_files(CaseRun& run) {
  const fs::path& directory = run.directory.path;
  for (const FileEntry& entry : run.c.expected_files) {
    std::string content;
    if (!read_file(directory / entry.name, content)) {
      run.fail(entry.line, "the file " + entry.name + " does not exist", files_present(directory));
      continue;
    }
    std::string wanted = entry.content.joined();
    if (content == wanted) continue;
    size_t offset = first_difference(wanted, content);
    run.fail(entry.content.line_at(offset, entry.line), "the file " + entry.name + " differs",
             side_by_side(entry.content, entry.content.pieces.size(), content));
  }
  for (const auto& absent : run.c.absent_files) {
    std::string found = existing_file(directory, absent.first);
    if (!found.empty()) run.fail(absent.second, "the file " + found + " exists");
  }
  for (const SpecialFile& link : run.c.expected_links) {
    char text[4096];
    ssize_t length = readlink((directory / link.name).c_str(), text, sizeof text);
    if (length < 0)
      run.fail(link.line, "the file " + link.name + " is no symbolic link any more", files_present(directory));
    else if (std::string(text, size_t(length)) != link.target)
      run.fail(link.line, "the link " + link.name + " leads to " + visible(std::string(text, size_t(length))));
  }
}

void check_screen_rows(CaseRun& run, const ProbeScreen& screen) {
  const Case& c = run.c;
  std::vector<std::vector<int>> expected(SCREEN_ROWS);
  std::vector<int> lines(SCREEN_ROWS, 0);
  for (size_t i = 0; i < c.screen_rows.size(); i++) {
    expected[i] = c.screen_rows[i].cells;
    lines[i] = c.screen_rows[i].line;
  }
  for (int r = 0; r < SCREEN_ROWS; r++) {
    size_t i = static_cast<size_t>(r);
    if (expected[i] == screen.rows[i]) continue;
    run.fail(lines[i] > 0 ? lines[i] : c.screen_line,
             "screen differs from row " + std::to_string(r) + " on ('*': other rows that differ)",
             screen_table(expected, lines, screen.rows, r));
    return;
  }
}

void check_cursor(CaseRun& run, const ProbeScreen& screen) {
  const Case& c = run.c;
  if (screen.x == c.cursor_x && screen.y == c.cursor_y) return;
  run.fail(c.cursor_line, "cursor is at " + std::to_string(screen.x) + " " + std::to_string(screen.y) + ", expected " +
                              std::to_string(c.cursor_x) + " " + std::to_string(c.cursor_y));
}

void check_after_exit(CaseRun& run) {
  bool output_shown = check_stdout(run);
  check_exit_code(run, output_shown);
  ProbeScreen screen;
  bool screen_read = check_stderr(run, screen);
  check_files(run);
  if (screen_read && run.c.has_screen) check_screen_rows(run, screen);
  if (screen_read && run.c.has_cursor) check_cursor(run, screen);
}

// The interpreter writes its banner before anything else can go wrong, so a
// wrapped run that ends in failure having written nothing at all never got
// as far as the interpreter: Wine, on a loaded machine, now and then exits 1
// at once. Such a run is tried once more, and said so.
bool wrapper_started_nothing(const CaseRun& run) {
  return run.child.exited && run.child.out.empty() && run.child.err.empty() &&
         !(WIFEXITED(run.child.status) && WEXITSTATUS(run.child.status) == 0);
}

}  // namespace

std::vector<Failure> run_case(const Case& c, const Programs& programs) {
  for (int attempt = 1;; attempt++) {
    CaseRun run(c);
    if (!set_up(run, programs) || !run_to_exit(run)) return run.failures;
    if (programs.wrapped && attempt == 1 && wrapper_started_nothing(run)) {
      std::cerr << "line " << c.line << ": the wrapper ended before the program wrote anything; trying once more\n";
      continue;
    }
    check_after_exit(run);
    return run.failures;
  }
}

bool read_file(const fs::path& path, std::string& bytes) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  std::ostringstream content;
  content << file.rdbuf();
  bytes = content.str();
  return true;
}
