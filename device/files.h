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
