/*
 * Turns library events into lines for mvlmap::report(): wants() picks the kinds worth a line, and
 * report() puts file, level and plane before the event's words.
 */
#include "support/library_reporter.hpp"

#include <cstdio>
#include <cstring>

#include "mavpack/level_file.hpp"
#include "support/stderr_lines.hpp"

using namespace mavpack;
using namespace fact_words;

namespace mvlmap {

bool library_reporter::wants(event_kind kind) const {
  // These two kinds pass whatever level they have.
  return kind == event_kind::call_failed || kind == event_kind::other_names_kept ||
         level_of(kind) >= msg_level::error;
}

void library_reporter::report(const event& e) {
  if (!wants(e.kind)) return;
  // Refused before any work: this line is the one that says so.
  const bool refusal = e.kind == event_kind::backup_is_input;
  if (refusal) said_why_not_changed_ = true;
  if (e.kind == event_kind::call_failed) {
    mvlmap::report(file_ + ": " + e.call + " " + e.path + ": " + std::strerror(e.err));
    return;
  }
  std::string where = file_ + ": ";
  // A negative slot or plane leaves its part of the prefix out.
  if (e.slot >= 0) where += "level " + std::to_string(e.slot) + ": ";
  if (e.plane >= 0) where += std::string("plane ") + plane_letter(e.plane) + ": ";
  if (refusal) where += "not changed: ";
  mvlmap::report(where + event_words(e));
}

}  // namespace mvlmap
