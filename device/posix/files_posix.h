// What the POSIX console's signal handler needs of the program files: the
// new file of a SAVE that the end of the session cuts short is removed, not
// left beside the file it was to replace.
#pragma once

// Removes the new file of a SAVE under way, if there is one. Async-signal-
// safe: the SIGTERM and SIGHUP handler calls it.
void remove_unfinished_save();
