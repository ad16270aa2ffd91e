// The interpreter as a child process of the transcript runner: started in its
// own process group in the case's directory, fed and drained through
// non-blocking pipes, and killed together with anything it started.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include <sys/types.h>

using Clock = std::chrono::steady_clock;

// Milliseconds from now until [t], negative once it has passed.
int ms_until(Clock::time_point t);

class Child {
 public:
  std::string out, err;  // everything read from its stdout and stderr so far
  bool exited = false;   // it has ended (and its group was killed), status known
  int status = 0;        // as waitpid gives it, once exited
  // The child writes its stdout and stderr as text streams, every LF as CR LF,
  // as a Windows program does; they are read back with plain LF ends.
  bool text_streams = false;

  ~Child();

  // Runs [command] (a program and its arguments; a first word without a '/' is
  // looked up on PATH) in [directory], with the file size limit set to
  // [file_size_limit] bytes unless that is negative.
  bool start(const std::vector<std::string>& command, const std::string& directory, long file_size_limit,
             std::string& error);

  void send(const std::string& bytes);
  bool sending() const { return in_ >= 0 && written_ < pending_.size(); }
  void close_input() { close_fd(in_); }
  bool outputs_open() const { return out_ >= 0 || err_ >= 0; }
  void interrupt(int signal_number);

  // Moves bytes in both directions for at most [max_ms], and notices an exit.
  void pump(int max_ms);
  // Keeps pumping until [until].
  void pump_until(Clock::time_point until);
  // Pumps until all input sent so far is written, or [deadline] comes.
  void flush_input(Clock::time_point deadline);
  // Pumps until the child has exited and its pipes have closed, or until
  // [drain_ms] after the exit when a descendant keeps them open, or until
  // [deadline]. False if it is still running then.
  bool await_exit(Clock::time_point deadline, int drain_ms);

  // Kills the whole process group and collects the child; used on timeout and at the end.
  void kill_group();
  // Reads what is left in the pipes without waiting for them to close.
  void drain();

 private:
  pid_t pid_ = -1;
  int in_ = -1, out_ = -1, err_ = -1;
  std::string pending_;  // all input given to send(), of which written_ bytes went out
  size_t written_ = 0;

  static void close_fd(int& fd);
  // A CR that ended the last read of a text stream, held until the next byte
  // shows whether it began a CR LF.
  bool out_cr_ = false, err_cr_ = false;

  void read_all(int& fd, std::string& into, bool& held_cr);
  void append(std::string& into, const char* bytes, size_t count, bool& held_cr) const;
  void write_some();
  void notice_exit();
  void collect();
};
