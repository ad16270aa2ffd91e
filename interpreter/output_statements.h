// PRINT and DEBUG, which share one item list, and LOCATE, CLS and WAITVB.
// PRINT writes to the emulated screen, DEBUG to the console.
#pragma once

enum OutputDestination { TO_SCREEN, TO_CONSOLE };

// Parses and writes one item list at exec_pointer.
void print_items(OutputDestination destination);

void print_statement();
void debug_statement();
void locate_statement();
void cls_statement();
void waitvb_statement();
