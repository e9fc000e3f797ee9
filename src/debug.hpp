// Progress and problem messages on standard output, filtered by a threshold.
#pragma once

// Levels: 0 detail, 1 progress, 3 error, 4 out of memory.
void set_debug_level(int newlevel);

// Prints the formatted message and ".\n" when level reaches the threshold.
void debug(int level, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
