// Program files on Windows. Names are the program's code page 932 text, so
// they are converted with that code page and opened with the wide-character
// calls, and a Japanese name means the same file whatever the system's code
// page. Only disk files are read; SAVE writes a new file beside the target
// and puts it in the target's place once every write has succeeded.
#include "device/files.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstring>
#include <cwchar>

#include "device/shift_jis.h"

// Long enough for any name the interpreter passes (at most 255 bytes, each
// at most one UTF-16 unit) and the prefix of the new file beside it.
constexpr int PATH_UNITS = MAX_PATH + 16;

// What begin_saved_file leaves for finish_saved_file.
struct SaveState {
  bool replacing;                // the stream writes a new file that takes target's place
  bool target_exists;            // there is an old file to replace, not just a name to take
  wchar_t target[PATH_UNITS];    // the file SAVE writes
  wchar_t temporary[PATH_UNITS]; // the new file, in target's directory
};
static SaveState save;

static bool wide_name(const char* name, wchar_t* wide) {
  int units = MultiByteToWideChar(SHIFT_JIS_CODE_PAGE, 0, name, -1, wide, PATH_UNITS);
  return units > 1;
}

// The full path of [name], which the replacing calls are given: ReplaceFile
// under Wine refuses a relative one.
static bool full_path(const char* name, wchar_t* path) {
  wchar_t wide[PATH_UNITS];
  if (!wide_name(name, wide)) return false;
  DWORD units = GetFullPathNameW(wide, PATH_UNITS, path, nullptr);
  return units > 0 && units < DWORD(PATH_UNITS);
}

// A C stream on [handle], which it then owns; null (and the handle closed)
// when the runtime cannot take it.
static FILE* stream_on(HANDLE handle, int flags, const char* mode) {
  int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(handle), flags);
  if (descriptor < 0) {
    CloseHandle(handle);
    return nullptr;
  }
  FILE* stream = _fdopen(descriptor, mode);
  if (stream == nullptr) _close(descriptor);
  return stream;
}

// The directory part of [path] for a new file beside it: up to its last
// separator, or "." for a bare name.
static void directory_of(const wchar_t* path, wchar_t* directory) {
  const wchar_t* end = nullptr;
  for (const wchar_t* p = path; *p != L'\0'; p++) {
    if (*p == L'\\' || *p == L'/' || *p == L':') end = p + 1;
  }
  if (end == nullptr) {
    std::wcscpy(directory, L".");
    return;
  }
  size_t length = size_t(end - path);
  std::wmemcpy(directory, path, length);
  directory[length] = L'\0';
}

static FILE* open_replacement() {
  wchar_t directory[PATH_UNITS];
  directory_of(save.target, directory);
  // Makes a file of a name not yet taken, in the target's directory, so that
  // the final move stays on one volume.
  if (GetTempFileNameW(directory, L"kip", 0, save.temporary) == 0) return nullptr;
  HANDLE handle = CreateFileW(save.temporary, GENERIC_WRITE, 0, nullptr, TRUNCATE_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    DeleteFileW(save.temporary);
    return nullptr;
  }
  FILE* stream = stream_on(handle, _O_WRONLY | _O_BINARY, "wb");
  if (stream == nullptr) {
    DeleteFileW(save.temporary);
    return nullptr;
  }
  save.replacing = true;
  return stream;
}

// Puts the new file in the target's place. ReplaceFile keeps the old file's
// attributes and permissions; a target that does not exist (or no longer
// does) is simply taken by a move.
static bool put_in_place() {
  if (save.target_exists &&
      ReplaceFileW(save.target, save.temporary, nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr))
    return true;
  if (save.target_exists && GetLastError() != ERROR_FILE_NOT_FOUND) return false;
  return MoveFileExW(save.temporary, save.target, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

FILE* open_file_for_reading(const char* name) {
  wchar_t wide[PATH_UNITS];
  if (!wide_name(name, wide)) return nullptr;
  HANDLE handle = CreateFileW(wide, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return nullptr;
  // CON, COM1, NUL and pipes open like files but are none; a directory does
  // not open at all without backup semantics.
  if (GetFileType(handle) != FILE_TYPE_DISK) {
    CloseHandle(handle);
    return nullptr;
  }
  return stream_on(handle, _O_RDONLY | _O_BINARY, "rb");
}

FILE* begin_saved_file(const char* name) {
  save.replacing = false;
  save.target_exists = false;
  if (name[0] == '\0' || !full_path(name, save.target)) return nullptr;
  // Opened for writing without truncating, to learn what the name is: a
  // device is written in place, a disk file replaced. A file the user may not
  // write stays protected, as it would be if it were written in place.
  HANDLE handle = CreateFileW(save.target, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    if (GetLastError() != ERROR_FILE_NOT_FOUND) return nullptr;
    return open_replacement();
  }
  if (GetFileType(handle) != FILE_TYPE_DISK) return stream_on(handle, _O_WRONLY | _O_BINARY, "wb");
  CloseHandle(handle);
  save.target_exists = true;
  return open_replacement();
}

bool finish_saved_file(FILE* stream, bool written) {
  // Buffered data may only fail to reach the file when it is flushed.
  bool ok = std::fflush(stream) == 0 && written;
  if (save.replacing) {
    HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    ok = FlushFileBuffers(handle) != 0 && ok;
  }
  ok = std::fclose(stream) == 0 && ok;
  if (!save.replacing) return ok;
  if (ok) ok = put_in_place();
  if (!ok) DeleteFileW(save.temporary);
  return ok;
}

// The length of the UTF-8 character that begins with [lead], 0 when no
// character begins with it.
static size_t utf8_length(uint8_t lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// One character at a time, so that nothing larger than a character needs
// room of its own.
long utf8_line_to_cp932(const char* from, size_t size, char* to) {
  size_t written = 0;
  for (size_t read = 0; read < size;) {
    size_t length = utf8_length(uint8_t(from[read]));
    if (length == 0 || length > size - read) return -1;
    wchar_t wide[2];
    int units = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, from + read, int(length), wide, 2);
    char bytes[2];
    BOOL defaulted = FALSE;
    int made = units > 0 ? WideCharToMultiByte(SHIFT_JIS_CODE_PAGE, WC_NO_BEST_FIT_CHARS, wide, units, bytes,
                                               sizeof bytes, nullptr, &defaulted)
                         : 0;
    if (made <= 0 || defaulted) return -1;
    std::memcpy(to + written, bytes, size_t(made));
    written += size_t(made);
    read += length;
  }
  return long(written);
}
