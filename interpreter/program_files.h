// Program files: SAVE writes the listing to a file, LOAD and MERGE read one
// back through the same path as typed lines, RUN "name" loads and runs one.
#pragma once

// Reads the named file into the program, line by line; [replace]: empties
// the program first, once the file has opened, so that a file that cannot
// be read leaves the program as it was. Returns false when the file cannot
// be opened or a stop was requested while it was read.
bool load_program_file(const char* name, bool replace);

void save_statement();
void load_statement();
void merge_statement();
void files_statement();
