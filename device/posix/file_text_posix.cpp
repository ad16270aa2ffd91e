// UTF-8 program files on POSIX systems: iconv converts their lines to code
// page 932, as console_terminal_posix.cpp converts lines typed at a UTF-8
// terminal.
#include "device/files.h"

#include <iconv.h>

#include <cerrno>
#include <cstring>

long utf8_line_to_cp932(const char* from, size_t size, char* to) {
  static iconv_t converter = iconv_open("CP932", "UTF-8");
  if (converter == iconv_t(-1)) return -1;
  iconv(converter, nullptr, nullptr, nullptr, nullptr);
  char* in = const_cast<char*>(from);
  size_t in_left = size;
  size_t written = 0;
  // Converted through a small buffer of its own, so that what goes to [to]
  // has always been read from [from] first.
  while (in_left > 0) {
    char chunk[256];
    char* out = chunk;
    size_t out_left = sizeof chunk;
    size_t result = iconv(converter, &in, &in_left, &out, &out_left);
    size_t made = sizeof chunk - out_left;
    std::memmove(to + written, chunk, made);
    written += made;
    if (result == size_t(-1) && errno != E2BIG) return -1;
  }
  return long(written);
}
