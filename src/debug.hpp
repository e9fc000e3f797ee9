// Progress and problem messages on standard output, filtered by a threshold.
#pragma once

#include <string>
#include <string_view>

// Levels: 0 detail, 1 progress, 3 error, 4 out of memory.
void set_debug_level(int newlevel);

// Prints the formatted message and ".\n" when level reaches the threshold.
void debug(int level, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

// The detail line (-v) for a failed system call: the call, the name it
// concerned and the system's reason.
void debug_failure(const char* call, const std::string& name, int err);

// Bytes that come from a file or the command line, as they may be shown.
// When standard output is a terminal, control bytes (C0 but tab and line
// feed, DEL, and 0x80..0x9F) come out as \xHH, so that a hostile name
// cannot drive the terminal; otherwise the bytes pass unchanged.
void set_escape_controls(bool on);
std::string shown(std::string_view text);
// The same for a stream other than standard output: the caller says
// whether that stream is a terminal.
std::string shown(std::string_view text, bool escape);
