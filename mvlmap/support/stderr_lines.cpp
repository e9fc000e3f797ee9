#include "support/stderr_lines.hpp"

#include <unistd.h>

#include <cstdio>
#include <string_view>

#include "mavpack/shown.hpp"
#include "support/progress.hpp"

using namespace mavpack;

namespace mvlmap {

std::string shown_on_stderr(const std::string& text) {
  // Our own texts write "×", whose second byte lies in the C1 range: it
  // stays whole, and everything around it is escaped as mavpack escapes.
  constexpr std::string_view times = "\u00d7";
  const bool escape = isatty(STDERR_FILENO) == 1;
  const std::string_view all = text;
  std::string out;
  std::size_t at = 0;
  for (std::size_t hit; (hit = all.find(times, at)) != std::string_view::npos; at = hit + times.size())
    out.append(shown(all.substr(at, hit - at), escape)).append(times);
  return out.append(shown(all.substr(at), escape));
}

void report(const std::string& message) {
  progress::clear_shown();
  std::fprintf(stderr, "mvlmap: %s\n", shown_on_stderr(message).c_str());
}

}  // namespace mvlmap
