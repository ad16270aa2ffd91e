// Program files on the host's file system: what LOAD, MERGE and RUN "name"
// may read, and how SAVE replaces a file without ever leaving it half
// written. The interpreter sees only standard streams.
#pragma once
#include <cstdio>

// Opens [name] for reading when it is a regular file, symbolic links
// followed. Never blocks: a directory, a device or a FIFO is refused at once,
// even a FIFO that nobody writes to. nullptr when it cannot be opened or is
// no regular file.
FILE* open_file_for_reading(const char* name);

// Opens the stream SAVE writes to. When [name] leads (through any symbolic
// links) to a regular file or to nothing yet, the stream goes to a new file
// in that file's directory, which takes its place only once all of it is
// written. Anything else, a device or a terminal say, is written in place
// on POSIX, where a FIFO that nobody reads is refused rather than waited
// for; Windows refuses whatever is no disk file, its reserved device names
// included. nullptr when nothing could be opened. One SAVE at a time.
FILE* begin_saved_file(const char* name);

// Closes the stream begin_saved_file opened. [written]: every write to it
// reported success. A new file is flushed and synced to the disk and renamed
// over the target only if everything succeeded; otherwise it is removed and
// the target stays as it was. Returns true when the target holds all that
// was written.
bool finish_saved_file(FILE* stream, bool written);

// A program file that begins with the UTF-8 byte-order mark holds UTF-8
// text, from an editor or a system that writes nothing else; the loader
// converts it line by line, as a line typed at a UTF-8 terminal is.

// Converts the UTF-8 line of [size] bytes at [from] to code page 932 at
// [to], which may be [from] itself or lie before it: no character takes more
// bytes in code page 932 than in UTF-8, and each is written only once it has
// been read. Returns the converted length, or -1 when the line is no UTF-8
// or holds a character that code page 932 has no code for.
long utf8_line_to_cp932(const char* from, size_t size, char* to);
