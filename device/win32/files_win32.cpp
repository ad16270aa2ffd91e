// Program files on Windows. Names are the program's code page 932 text, so
// they are converted with the one Shift_JIS table (shift_jis.h) and opened
// with the wide-character calls, and a Japanese name means the same file
// whatever the system's code page; a name that is no valid Shift_JIS opens
// nothing. Only disk files are
// read and written: SAVE writes a new file beside the target and puts it in
// the target's place once every write has succeeded, and refuses a device.
#include "device/platform.h"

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
  bool target_exists;            // there is an old file to replace, not just a name to take
  wchar_t target[PATH_UNITS];    // the file SAVE writes
  wchar_t temporary[PATH_UNITS]; // the new file, in target's directory
};
static SaveState save;

// The name in UTF-16, character by character. A byte that is part of no
// character fails the name: were it read as a stand-in character, two
// different names could open one file.
static bool wide_name(const char* name, wchar_t* wide) {
  int units = 0;
  for (size_t i = 0; name[i] != '\0';) {
    uint16_t code = uint8_t(name[i++]);
    if (is_lead_byte(uint8_t(code)) && name[i] != '\0') code = uint16_t(code << 8 | uint8_t(name[i++]));
    int32_t character = shift_jis_character(code);
    if (character < 0 || units + 1 >= PATH_UNITS) return false;
    wide[units++] = wchar_t(character);  // every character of code page 932 is one UTF-16 unit
  }
  wide[units] = L'\0';
  return units > 0;
}

// The full path of [name], which the replacing calls are given: ReplaceFile
// under Wine refuses a relative one. A reserved device name (NUL, CON, AUX,
// COM1, LPT1 and the like), whatever directory, extension or colon goes with
// it, comes back in the device namespace, which holds no disk file.
static bool full_path(const char* name, wchar_t* path) {
  wchar_t wide[PATH_UNITS];
  if (!wide_name(name, wide)) return false;
  DWORD units = GetFullPathNameW(wide, PATH_UNITS, path, nullptr);
  if (units == 0 || units >= DWORD(PATH_UNITS)) return false;
  return std::wcsncmp(path, L"\\\\.\\", 4) != 0;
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

// Makes an empty file of a name not yet taken in the target's directory, so
// that the moves between it and the target stay on one volume.
static bool new_file_beside_target(wchar_t* name) {
  wchar_t directory[PATH_UNITS];
  directory_of(save.target, directory);
  return GetTempFileNameW(directory, L"kip", 0, name) != 0;
}

static FILE* open_replacement() {
  if (!new_file_beside_target(save.temporary)) return nullptr;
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
  return stream;
}

static bool move_into_place() {
  return MoveFileExW(save.temporary, save.target, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

// Puts the new file in the target's place. ReplaceFile keeps the old file's
// attributes and permissions. It is given a backup name of our own: without
// one it moves the old file aside under a name of its choosing, which it
// leaves behind when it fails (as it does while another process holds the
// target open). The backup goes on every path; when the old file is already
// under the backup name but the new one could not follow, the old one goes
// back first. A target that does not exist (or no longer does) is simply
// taken by a move.
static bool put_in_place() {
  if (!save.target_exists) return move_into_place();
  wchar_t backup[PATH_UNITS];
  if (!new_file_beside_target(backup)) return false;
  bool replaced =
      ReplaceFileW(save.target, save.temporary, backup, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr) != 0;
  DWORD error = replaced ? ERROR_SUCCESS : GetLastError();
  if (error == ERROR_UNABLE_TO_MOVE_REPLACEMENT_2) MoveFileExW(backup, save.target, 0);
  DeleteFileW(backup);
  if (replaced) return true;
  return error == ERROR_FILE_NOT_FOUND && move_into_place();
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
  save.target_exists = false;
  if (name[0] == '\0' || !full_path(name, save.target)) return nullptr;
  // Opened for writing without truncating, to learn what the name is: a disk
  // file is replaced, anything else (a device, a pipe) refused, as LOAD
  // refuses it. A file the user may not write stays protected, as it would
  // be if it were written in place.
  HANDLE handle = CreateFileW(save.target, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    if (GetLastError() != ERROR_FILE_NOT_FOUND) return nullptr;
    return open_replacement();
  }
  bool disk_file = GetFileType(handle) == FILE_TYPE_DISK;
  CloseHandle(handle);
  if (!disk_file) return nullptr;
  save.target_exists = true;
  return open_replacement();
}

bool finish_saved_file(FILE* stream, bool written) {
  // Buffered data may only fail to reach the file when it is flushed.
  bool ok = std::fflush(stream) == 0 && written;
  HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
  ok = FlushFileBuffers(handle) != 0 && ok;
  ok = std::fclose(stream) == 0 && ok;
  if (ok) ok = put_in_place();
  if (!ok) DeleteFileW(save.temporary);
  return ok;
}
