// A stand-in for the interpreter that the transcript runner's self-test drives:
// it prints a banner and obeys a few line commands that exercise each runner feature.
// Built with FAKE_PROBE it also dumps its screen to stderr on exit, as the probe does.

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <dirent.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

constexpr int COLUMNS = 28;
constexpr int ROWS = 18;
uint16_t cells[COLUMNS][ROWS];
int cursor_x = 0, cursor_y = 0;
volatile std::sig_atomic_t interrupted = 0;

void on_interrupt(int) { interrupted = 1; }

// Unbuffered, so that the runner sees each line as soon as it is printed.
void say(const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = write(1, text.data() + done, text.size() - done);
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

void dump_screen() {
#ifdef FAKE_PROBE
  std::string dump;
  for (int y = 0; y < ROWS; y++) {
    dump += '|';
    for (int x = 0; x < COLUMNS; x++) {
      unsigned code = cells[x][y];
      char buffer[12];
      if (code == '\\') std::snprintf(buffer, sizeof buffer, "\\\\");
      else if (code >= 0x20 && code <= 0x7e) std::snprintf(buffer, sizeof buffer, "%c", static_cast<char>(code));
      else if (code < 256) std::snprintf(buffer, sizeof buffer, "\\x%02x", code);
      else std::snprintf(buffer, sizeof buffer, "\\w%04x", code);
      dump += buffer;
    }
    dump += "|\n";
  }
  dump += "cursor " + std::to_string(cursor_x) + " " + std::to_string(cursor_y) + "\n";
  ssize_t ignored = write(2, dump.data(), dump.size());
  (void)ignored;
#endif
}

[[noreturn]] void finish(int code) {
  dump_screen();
  std::exit(code);
}

std::string rest_after(const std::string& line, size_t words) {
  size_t at = 0;
  for (size_t i = 0; i < words; i++) {
    at = line.find(' ', at);
    if (at == std::string::npos) return "";
    at++;
  }
  return line.substr(at);
}

// Obeys one command; every command but the ones that end the process answers with OK.
void obey(const std::string& line) {
  std::istringstream words(line);
  std::string command;
  words >> command;
  if (command == "echo") {
    say(rest_after(line, 1) + "\n");
  } else if (command == "nonl") {
    say(rest_after(line, 1));
  } else if (command == "bytes") {
    // Hex byte values, to produce control bytes and bytes above ASCII.
    std::string out, hex;
    while (words >> hex) out += static_cast<char>(std::stoi(hex, nullptr, 16));
    say(out);
  } else if (command == "err") {
    std::string text = rest_after(line, 1) + "\n";
    ssize_t ignored = write(2, text.data(), text.size());
    (void)ignored;
  } else if (command == "loop") {
    interrupted = 0;
    say("LOOPING\n");
    while (!interrupted) usleep(2000);
    say("BREAK\n");
  } else if (command == "sleep") {
    int ms = 0;
    words >> ms;
    usleep(static_cast<useconds_t>(ms) * 1000);
  } else if (command == "spam") {
    // Floods stdout and stderr at once, more than any pipe buffer holds.
    long count = 0;
    words >> count;
    std::string chunk(4096, 'x');
    for (long i = 0; i < count; i++) {
      say(chunk);
      ssize_t ignored = write(2, chunk.data(), chunk.size());
      (void)ignored;
    }
    say("\n");
  } else if (command == "ls") {
    // Lists the working directory, which starts empty apart from fixtures.
    std::vector<std::string> names;
    if (DIR* dir = opendir(".")) {
      while (dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
      }
      closedir(dir);
    }
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) say(name + "\n");
  } else if (command == "cat") {
    std::string name;
    words >> name;
    std::ifstream file(name, std::ios::binary);
    std::ostringstream content;
    content << file.rdbuf();
    say(file ? content.str() : "no file\n");
  } else if (command == "put" || command == "putlf") {
    std::string name;
    words >> name;
    std::ofstream file(name, std::ios::binary | std::ios::app);
    file << rest_after(line, 2) << (command == "put" ? "\r\n" : "\n");
  } else if (command == "rm") {
    std::string name;
    words >> name;
    std::remove(name.c_str());
  } else if (command == "env") {
    std::string name;
    words >> name;
    const char* value = std::getenv(name.c_str());
    say(value ? std::string(value) + "\n" : "unset\n");
  } else if (command == "fsize") {
    // The file size limit it was started with, and whether SIGXFSZ is at its default.
    struct rlimit limit;
    getrlimit(RLIMIT_FSIZE, &limit);
    struct sigaction current;
    sigaction(SIGXFSZ, nullptr, &current);
    say((limit.rlim_cur == RLIM_INFINITY ? std::string("unlimited") : std::to_string(limit.rlim_cur)) +
        (current.sa_handler == SIG_DFL ? " default\n" : " not default\n"));
  } else if (command == "at") {
    // Writes text on the screen and leaves the cursor after it.
    int x = 0, y = 0;
    words >> x >> y;
    for (char c : rest_after(line, 3)) {
      if (x < COLUMNS && y < ROWS) cells[x][y] = static_cast<unsigned char>(c);
      x++;
    }
    cursor_x = x;
    cursor_y = y;
  } else if (command == "cell") {
    int x = 0, y = 0;
    std::string hex;
    words >> x >> y >> hex;
    if (x >= 0 && x < COLUMNS && y >= 0 && y < ROWS) cells[x][y] = static_cast<uint16_t>(std::stoi(hex, nullptr, 16));
  } else if (command == "exit") {
    int code = 0;
    words >> code;
    finish(code);
  } else if (command == "crash") {
    signal(SIGSEGV, SIG_DFL);
    raise(SIGSEGV);
  } else if (command == "hang") {
    for (;;) pause();
  } else if (command == "close") {
    // Stops reading input while staying alive, so that the runner's writes fail.
    close(0);
    usleep(300000);
    finish(0);
  } else if (!command.empty()) {
    say("What?\a\n");
  }
  say("OK\n");
}

}  // namespace

int main() {
  for (auto& column : cells) {
    for (auto& cell : column) cell = ' ';
  }
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = on_interrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;  // a break must not end the read of the next command
  sigaction(SIGINT, &action, nullptr);

  say("KIPLO Tiny BASIC (self-test stand-in)\n");
  say("no real interpreter here\n");
  say("OK\n");
  std::string line;
  int c;
  while ((c = std::getchar()) != EOF) {
    if (c != '\n') {
      line += static_cast<char>(c);
      continue;
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    obey(line);
    line.clear();
  }
  if (!line.empty()) obey(line);
  finish(0);
}
