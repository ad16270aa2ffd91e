// Program files: SAVE writes the listing to a file, LOAD and MERGE read one
// back through the same path as typed lines, RUN "name" loads and runs one.
#pragma once

void save_statement();
void load_statement();
void merge_statement();
void files_statement();
