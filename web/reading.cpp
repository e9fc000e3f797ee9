/*
 * Works out from sizes, text and plane records how much of a picked file to read. Each refusal
 * function returns a sentence to show, or an empty string to go on; plane_extents turns an opened
 * level file into slices that do not overlap. Sizes are double, exact for whole numbers up to
 * 2^53.
 */
#include "reading.hpp"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <utility>
#include <vector>

#include "mavpack/mvlfiles.hpp"

using emscripten::val;
using namespace mavpack;

namespace viewer {

namespace {

std::string bytes_text(double size) {
  char text[32];
  std::snprintf(text, sizeof text, "%.0f", size);
  return text;
}

}  // namespace

std::string level_file_refusal(double size, const std::string& name) {
  if (size <= largest_level_file) return {};
  return name + " is not read: it holds " + bytes_text(size) +
         " bytes, and level files address at most 4 GiB - 1 byte with their 32-bit offsets.";
}

// A file shorter than a header gives its own size, so a slice of this length stays inside it.
double header_length(double size) { return std::min(size, static_cast<double>(header_size)); }

val plane_extents(const opened_file& file) {
  std::vector<std::pair<std::uint64_t, std::uint64_t>> spans;  // start, end
  if (file.ok()) {
    const level_file& f = file.file();
    for (int slot : f.used_levels())
      for (int p = 0; p < num_planes; ++p)
        if (f.failed_checks(slot, p) == 0) {
          const MVLMAP& m = f.level(slot);
          // Widening the start first keeps the sum from wrapping at 32 bits: 4294967290 plus 10
          // gives 4294967300, not 4.
          spans.emplace_back(m.planestart[p], std::uint64_t{m.planestart[p]} + m.planelength[p]);
        }
  }
  // The merge compares a span only with the extent being grown, so spans must come by rising
  // start.
  std::sort(spans.begin(), spans.end());
  val out = val::array();
  std::size_t i = 0;
  while (i < spans.size()) {
    std::uint64_t start = spans[i].first, end = spans[i].second;
    // Spans 100-200, 120-150 and 200-260 become start 100, length 160; max keeps the end at 200
    // past the inner span.
    for (++i; i < spans.size() && spans[i].first <= end; ++i) end = std::max(end, spans[i].second);
    val extent = val::object();
    extent.set("start", static_cast<double>(start));
    extent.set("length", static_cast<double>(end - start));
    out.call<void>("push", extent);
  }
  return out;
}

std::string palette_size_refusal(double size, const std::string& name) {
  if (size <= largest_palette_file) return {};
  return name + " is not read: it holds " + bytes_text(size) +
         " bytes, and a palette file may hold at most 4 MiB (4194304 bytes); the palette is unchanged.";
}

std::string palette_line_refusal(const std::string& text, const std::string& name) {
  std::size_t start = 0;
  for (int line = 1; start < text.size(); ++line) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    // The newline is not counted but a carriage return before it is; 256 bytes pass, 257 do not.
    if (end - start > longest_palette_line)
      return name + ", line " + std::to_string(line) + ": the line is longer than " +
             std::to_string(longest_palette_line) +
             " bytes, the most a palette line may hold; the palette is unchanged.";
    start = end + 1;
  }
  return {};
}

}  // namespace viewer
