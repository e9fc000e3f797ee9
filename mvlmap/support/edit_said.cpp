/*
 * Words the record of an edit as one line and prints such lines to standard output. said_words
 * picks the sentence by kind and leaves the details to two helpers: changed_parts lists what
 * differs within a level, other_level names the second slot of a copy, move or swap. print_said
 * puts each line through shown() before it is written.
 */
#include "support/edit_said.hpp"

#include <unistd.h>

#include <cstdio>

#include "mavpack/level_file.hpp"
#include "mavpack/shown.hpp"

using namespace mavpack;

namespace mvlmap {

namespace {

std::string level_words(int slot) {
  char two[8];
  // Slots are padded to two digits, so 3 reads "level 03".
  std::snprintf(two, sizeof two, "%02d", slot);
  return std::string("level ") + two;
}

// "level 02", or "level 02 of E1.MVL" in another file.
std::string other_level(const edit_said& s) {
  return level_words(s.other_slot) + (s.other_file.empty() ? "" : " of " + s.other_file);
}

// "W 40 cells, S 1 cell, name": the planes in their order, then the record.
std::string changed_parts(const edit_said& s) {
  std::string out;
  const auto add = [&out](const std::string& part) { out += (out.empty() ? "" : ", ") + part; };
  for (int p = 0; p < num_planes; ++p) {
    const said_plane& plane = s.planes[p];
    const std::string letter(1, plane_letter(p));
    // Comes before the count, so an unreadable plane is named as such whatever its cells say. A
    // plane with neither is left out.
    if (plane.unreadable)
      add(letter + " was unreadable");
    else if (plane.cells != 0)
      add(letter + " " + std::to_string(plane.cells) + (plane.cells == 1 ? " cell" : " cells"));
  }
  if (s.name) add("name");
  if (s.tag) add("tag");
  if (s.specials) add("specials");
  return out;
}

}  // namespace

std::string said_words(const edit_said& s) {
  const std::string level = s.file + ": " + level_words(s.slot) + ": ";
  // Without a default, compilers can warn when a new said_kind has no case here.
  switch (s.kind) {
    case said_kind::changed: return level + changed_parts(s);
    case said_kind::stored_anew: return level + "stored anew";
    case said_kind::added: return level + "added";
    case said_kind::copied_from: return level + "copied from " + other_level(s);
    case said_kind::moved_from: return level + "moved from " + other_level(s);
    case said_kind::moved_to: return level + "moved to " + other_level(s);
    case said_kind::swapped_with: return level + "swapped with " + other_level(s);
    case said_kind::cleared: return level + "cleared";
    case said_kind::unchanged: return level + "unchanged";
    // The two file kinds speak of the whole file, so they drop the level prefix and slot is not
    // used.
    case said_kind::file_unchanged: return s.file + ": unchanged, nothing written";
    case said_kind::file_dry_run: return s.file + ": dry run, nothing written";
  }
  return level;
}

bool print_said(const std::vector<edit_said>& said) {
  // Asked once for the whole list; it tells shown() whether a terminal will receive the text.
  const bool escape = isatty(STDOUT_FILENO) == 1;
  for (const edit_said& s : said) std::fputs((shown(said_words(s), escape) + "\n").c_str(), stdout);
  // stdout is buffered, so a failed write, on a full disk for example, may show only at the flush;
  // ferror also catches one from an earlier fputs.
  return std::fflush(stdout) == 0 && std::ferror(stdout) == 0;
}

}  // namespace mvlmap
