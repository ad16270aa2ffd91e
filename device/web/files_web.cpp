// The page's file system as posix/files_posix.cpp expects to find it. Emscripten's
// C library starts with a umask that masks every permission, which would
// leave each saved program unreadable once the store is read back after a
// reload; the store's files get the usual desktop umask instead.
#include <sys/stat.h>

static struct UsualUmask {
  UsualUmask() { umask(022); }
} usual_umask;
