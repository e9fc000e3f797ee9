/*
 * Turns a library event into one line of text. A failed system call is handled before the level is
 * looked at, so it is reported at any level; other events pass only from error upward.
 */
#include "library_reporter.hpp"

#include <cstring>

#include "app.hpp"
#include "mavpack/level_file.hpp"

using namespace mavpack;

void library_reporter::report(const event& e) {
  if (e.call != nullptr) {
    ::report(file_ + ": " + e.call + " " + e.path + ": " + std::strerror(e.err));
    return;
  }
  if (e.level < msg_level::error) return;
  std::string where = file_ + ": ";
  // A negative slot or plane adds nothing to the prefix.
  if (e.slot >= 0) where += "level " + std::to_string(e.slot) + ": ";
  if (e.plane >= 0) where += std::string("plane ") + plane_letter(e.plane) + ": ";
  std::string text = e.text;
  while (!text.empty() && text.back() == '\n') text.pop_back();
  ::report(where + text);
}
