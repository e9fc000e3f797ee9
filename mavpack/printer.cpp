#include "printer.hpp"

#include <cstdio>
#include <cstring>

#include "mavpack/shown.hpp"

using namespace mavpack;

void console_printer::report(const event& e) {
  if (static_cast<int>(e.level) < static_cast<int>(threshold_)) return;
  // The library's own words hold no control bytes but tab and line feed,
  // which pass: escaping the whole line escapes the names in it.
  const std::string line =
      e.call != nullptr ? std::string(e.call) + " " + e.path + ": " + std::strerror(e.err) : e.text;
  const std::string text = shown(line);
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputs(".\n", stdout);
}

std::string console_printer::shown(std::string_view text) const { return ::shown(text, escape_); }
