// Program files: SAVE writes the listing to a file; LOAD and MERGE hand the
// command loop a file to read back through the same path as typed lines
// (load_program_file), as RUN "name" does (run_control.cpp); FILES only says
// that it is not available.
#pragma once

void save_statement();
void load_statement();
void merge_statement();
void files_statement();
