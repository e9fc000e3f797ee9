// mvlmap's lines on standard error, each "mvlmap: " first.
#pragma once

#include <string>

namespace mvlmap {

// One line on standard error, "mvlmap: " first; names in it (from files and
// the command line) have their control bytes escaped when that is a terminal.
void report(const std::string& message);

// text as it may go to standard error: escaped as report() escapes.
std::string shown_on_stderr(const std::string& text);

}  // namespace mvlmap
