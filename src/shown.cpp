/*
 * Copies text for display and, when asked to escape, writes control bytes other than tab and
 * newline as \xHH.
 */
#include "mavpack/shown.hpp"

#include <cstdio>

namespace mavpack {

namespace {
bool is_control(unsigned char c) {
  return (c < 0x20 && c != '\t' && c != '\n') || c == 0x7F || (c >= 0x80 && c <= 0x9F);
}
}  // namespace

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
    // Four characters and the terminator: byte 0x1B becomes \x1B.
    char hex[5];
    std::snprintf(hex, sizeof hex, "\\x%02X", c);
    out += hex;
  }
  return out;
}

}  // namespace mavpack
