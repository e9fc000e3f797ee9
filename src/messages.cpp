#include "messages.hpp"

#include <cstdarg>
#include <cstdio>

namespace mavpack {

namespace {

std::string formatted(const char* fmt, va_list args) {
  va_list again;
  va_copy(again, args);
  char small[256];
  const int n = std::vsnprintf(small, sizeof small, fmt, args);
  std::string text;
  if (n < 0) {
    text = fmt;
  } else if (static_cast<std::size_t>(n) < sizeof small) {
    text.assign(small, static_cast<std::size_t>(n));
  } else {
    text.resize(static_cast<std::size_t>(n) + 1);
    std::vsnprintf(text.data(), text.size(), fmt, again);
    text.resize(static_cast<std::size_t>(n));
  }
  va_end(again);
  return text;
}

void report_formatted(reporter& rep, msg_level level, int slot, int plane, const char* fmt, va_list args) {
  event e;
  e.level = level;
  e.slot = slot;
  e.plane = plane;
  e.text = formatted(fmt, args);
  rep.report(e);
}

}  // namespace

void say(reporter& rep, msg_level level, const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  report_formatted(rep, level, -1, -1, fmt, args);
  va_end(args);
}

void say_at(reporter& rep, msg_level level, int slot, int plane, const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  report_formatted(rep, level, slot, plane, fmt, args);
  va_end(args);
}

void say_failure(reporter& rep, const char* call, const std::string& path, int err) {
  event e;
  e.level = msg_level::detail;
  e.call = call;
  e.path = path;
  e.err = err;
  rep.report(e);
}

}  // namespace mavpack
