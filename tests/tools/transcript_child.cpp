// The interpreter as a child process. Every wait here is a loop of short
// polls, so that an exit is noticed promptly even while a descendant holds
// the pipes open.

#include "transcript_child.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Longest single poll: keeps an exit noticed within this many milliseconds.
constexpr int POLL_SLICE_MS = 10;

// Says [message] on stderr and ends the forked child before its exec.
[[noreturn]] void die_in_child(const char* message, int code) {
  ssize_t ignored = write(2, message, std::strlen(message));
  (void)ignored;
  _exit(code);
}

// Sets only the soft limit: the hard one stays, and a limit above it is refused.
void limit_file_size(long bytes) {
  struct rlimit limit;
  bool got = getrlimit(RLIMIT_FSIZE, &limit) == 0;
  limit.rlim_cur = static_cast<rlim_t>(bytes);
  if (!got || setrlimit(RLIMIT_FSIZE, &limit) != 0)
    die_in_child("transcript runner: cannot set the file size limit\n", 126);
}

// Runs in the forked child: wires the pipes to 0, 1 and 2 and execs [argv].
[[noreturn]] void exec_child(char* const* argv, const char* directory, long file_size_limit, const int (&in)[2],
                             const int (&out)[2], const int (&err)[2]) {
  // Its own process group lets a timeout kill anything it started.
  setpgid(0, 0);
  dup2(in[0], 0);
  dup2(out[1], 1);
  dup2(err[1], 2);
  for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
  // Ignored signals stay ignored across exec; the interpreter must see them as usual.
  signal(SIGPIPE, SIG_DFL);
  signal(SIGINT, SIG_DFL);
  // Left at its default, so that a write past the limit ends an interpreter
  // that does not ignore SIGXFSZ itself, and the case shows that.
  signal(SIGXFSZ, SIG_DFL);
  if (file_size_limit >= 0) limit_file_size(file_size_limit);
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  if (chdir(directory) != 0) _exit(126);
  execvp(argv[0], argv);
  die_in_child("transcript runner: cannot execute the interpreter\n", 127);
}

}  // namespace

int ms_until(Clock::time_point t) {
  return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(t - Clock::now()).count());
}

Child::~Child() {
  kill_group();
  close_fd(in_);
  close_fd(out_);
  close_fd(err_);
}

bool Child::start(const std::vector<std::string>& command, const std::string& directory, long file_size_limit,
                  std::string& error) {
  // Built before the fork, so that the child only makes system calls.
  std::vector<char*> argv;
  for (const std::string& word : command) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  int in_pipe[2], out_pipe[2], err_pipe[2];
  if (pipe(in_pipe) != 0 || pipe(out_pipe) != 0 || pipe(err_pipe) != 0) {
    error = std::string("pipe: ") + std::strerror(errno);
    return false;
  }
  pid_ = fork();
  if (pid_ < 0) {
    error = std::string("fork: ") + std::strerror(errno);
    return false;
  }
  if (pid_ == 0) exec_child(argv.data(), directory.c_str(), file_size_limit, in_pipe, out_pipe, err_pipe);
  // Set it from this side too, so that it holds before the child gets to run.
  setpgid(pid_, pid_);
  close(in_pipe[0]);
  close(out_pipe[1]);
  close(err_pipe[1]);
  in_ = in_pipe[1];
  out_ = out_pipe[0];
  err_ = err_pipe[0];
  for (int fd : {in_, out_, err_}) {
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    fcntl(fd, F_SETFD, FD_CLOEXEC);
  }
  return true;
}

void Child::send(const std::string& bytes) {
  if (in_ >= 0) pending_ += bytes;
}

void Child::interrupt(int signal_number) {
  if (pid_ > 0 && !exited) kill(pid_, signal_number);
}

void Child::pump(int max_ms) {
  pollfd fds[3];
  nfds_t count = 0;
  if (sending()) fds[count++] = {in_, POLLOUT, 0};
  if (out_ >= 0) fds[count++] = {out_, POLLIN, 0};
  if (err_ >= 0) fds[count++] = {err_, POLLIN, 0};
  int wait = std::max(0, std::min(max_ms, POLL_SLICE_MS));
  int ready = poll(count ? fds : nullptr, count, wait);
  if (ready > 0) {
    for (nfds_t i = 0; i < count; i++) {
      if (!fds[i].revents) continue;
      if (fds[i].fd == in_) write_some();
      else if (fds[i].fd == out_) read_all(out_, out, out_cr_);
      else if (fds[i].fd == err_) read_all(err_, err, err_cr_);
    }
  }
  notice_exit();
}

void Child::pump_until(Clock::time_point until) {
  while (Clock::now() < until) pump(ms_until(until));
}

void Child::flush_input(Clock::time_point deadline) {
  while (sending() && Clock::now() < deadline) pump(ms_until(deadline));
}

bool Child::await_exit(Clock::time_point deadline, int drain_ms) {
  Clock::time_point exit_seen{};
  while (Clock::now() < deadline) {
    if (exited) {
      if (!outputs_open()) break;
      if (exit_seen == Clock::time_point{}) exit_seen = Clock::now();
      if (Clock::now() - exit_seen > std::chrono::milliseconds(drain_ms)) break;
    }
    pump(ms_until(deadline));
  }
  return exited;
}

void Child::kill_group() {
  if (pid_ <= 0) return;
  kill(-pid_, SIGKILL);
  if (!exited) collect();
  pid_ = -1;
}

void Child::drain() {
  if (out_ >= 0) read_all(out_, out, out_cr_);
  if (err_ >= 0) read_all(err_, err, err_cr_);
}

void Child::close_fd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

void Child::write_some() {
  while (sending()) {
    ssize_t n = write(in_, pending_.data() + written_, pending_.size() - written_);
    if (n > 0) {
      written_ += static_cast<size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      return;
    } else {
      // EPIPE: it stopped reading, so the rest of the input has nowhere to go.
      close_input();
      return;
    }
  }
}

void Child::append(std::string& into, const char* bytes, size_t count, bool& held_cr) const {
  if (!text_streams) {
    into.append(bytes, count);
    return;
  }
  for (size_t i = 0; i < count; i++) {
    if (held_cr && bytes[i] != '\n') into += '\r';
    held_cr = bytes[i] == '\r';
    if (!held_cr) into += bytes[i];
  }
}

void Child::read_all(int& fd, std::string& into, bool& held_cr) {
  char buffer[65536];
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0) {
      append(into, buffer, static_cast<size_t>(n), held_cr);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      return;
    } else {
      // A CR at the very end began no CR LF.
      if (held_cr) into += '\r';
      held_cr = false;
      close_fd(fd);
      return;
    }
  }
}

// Looks at an exit without collecting it, so that the group id cannot be
// reused before the rest of the group is killed.
void Child::notice_exit() {
  if (exited || pid_ <= 0) return;
  siginfo_t info;
  std::memset(&info, 0, sizeof info);
  if (waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid_) {
    kill(-pid_, SIGKILL);
    collect();
  }
}

void Child::collect() {
  int st = 0;
  while (waitpid(pid_, &st, 0) < 0 && errno == EINTR) {
  }
  status = st;
  exited = true;
}
