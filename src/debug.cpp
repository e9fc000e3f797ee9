#include "debug.hpp"

#include <cstdarg>
#include <cstdio>

namespace {
int debug_level = 1;
}

void set_debug_level(int newlevel) { debug_level = newlevel; }

void debug(int level, const char* fmt, ...) {
  if (level < debug_level) return;
  va_list args;
  va_start(args, fmt);
  std::vprintf(fmt, args);
  va_end(args);
  std::fputs(".\n", stdout);
}
