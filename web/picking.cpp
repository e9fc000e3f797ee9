/*
 * Answers what word a cell holds and where else that word occurs. Both functions check slot and
 * plane before touching the file, then read the level through opened_file's kept planes, so
 * repeated picks in one level do not read it again.
 */
#include "picking.hpp"

#include <cstdint>
#include <vector>

#include "words.hpp"

using emscripten::val;
using namespace mavpack;

namespace viewer {

namespace {

bool in_plane(int plane) { return plane >= 0 && plane < num_planes; }

}  // namespace

// Returns int so that -1 stays apart from the words 0 to 65535.
int word_at(opened_file& file, int slot, int plane, int x, int y) {
  if (!file.is_used(slot) || !in_plane(plane) || x < 0 || y < 0 || x >= map_side || y >= map_side) return -1;
  const plane_data& d = file.planes(slot).planes[plane];
  return d.ok ? d.at(x, y) : -1;
}

val pick_word(opened_file& file, int slot, int plane, int word) {
  val out = val::object();
  if (!file.is_used(slot) || !in_plane(plane) || word < 0 || word > 0xffff) return out;
  // Counted first: the first count takes memory, which may move what a view
  // of memory points at.
  const double in_file = file.word_counts(plane)[static_cast<std::size_t>(word)];
  const plane_data& d = file.planes(slot).planes[plane];
  std::vector<std::uint8_t>& marks = file.marks();
  // Clears the last pick's marks. An unreadable plane leaves them all 0 with a level count of 0,
  // while the file count still covers other levels.
  marks.assign(plane_words, 0);
  double in_level = 0;
  if (d.ok)
    for (std::size_t i = 0; i < plane_words; ++i)
      if (d.words[i] == word) {
        marks[i] = 1;
        ++in_level;
      }
  out.set("readable", d.ok);
  if (!d.ok) out.set("fault", plane_fault_id(d));
  out.set("level", in_level);
  out.set("file", in_file);
  out.set("cells", val(emscripten::typed_memory_view(marks.size(), marks.data())));
  return out;
}

}  // namespace viewer
