/*
 * Prints messages on standard output, filtered by a threshold, and turns control bytes into
 * visible text. The threshold and the escape switch are shared by the whole program and affect the
 * calls that come after they are set. debug prints its arguments as they are, so a name must go
 * through shown first, as debug_failure does.
 */
#include "debug.hpp"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {
int debug_level = 1;
bool escape_controls = false;

bool is_control(unsigned char c) {
  return (c < 0x20 && c != '\t' && c != '\n') || c == 0x7F || (c >= 0x80 && c <= 0x9F);
}
}  // namespace

void set_debug_level(int newlevel) { debug_level = newlevel; }

void debug(int level, const char* fmt, ...) {
  if (level < debug_level) return;
  va_list args;
  va_start(args, fmt);
  std::vprintf(fmt, args);
  va_end(args);
  std::fputs(".\n", stdout);
}

void debug_failure(const char* call, const std::string& name, int err) {
  debug(0, "%s %s: %s", call, shown(name).c_str(), std::strerror(err));
}

void set_escape_controls(bool on) { escape_controls = on; }

std::string shown(std::string_view text) { return shown(text, escape_controls); }

std::string shown(std::string_view text, bool escape) {
  if (!escape) return std::string(text);
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    if (!is_control(c)) {
      out += ch;
      continue;
    }
    // Room for the backslash, the x, two digits and the closing zero: 0x1B becomes the four
    // characters \x1B.
    char hex[5];
    std::snprintf(hex, sizeof hex, "\\x%02X", c);
    out += hex;
  }
  return out;
}
