/*
 * Makes test input from seeds alone, so a test can build the same level twice and get equal bytes.
 * Fixtures stay in memory until open_built writes them to the scratch directory and opens the
 * result through the library's own reader.
 */
#include "fixtures.hpp"

#include <stdexcept>

#include "mavpack/level_file.hpp"
#include "mvlfiles_internal.hpp"
#include "rle/internal.hpp"

using namespace mavpack;

bytes raw_plane(std::uint32_t seed) {
  constexpr std::size_t words = raw_plane_size / 2;
  bytes p(raw_plane_size);
  // Runs of varying length, so the plane compresses well but not trivially.
  std::uint32_t x = seed * 2654435761u + 1;
  std::size_t i = 0;
  while (i < words) {
    x = x * 1103515245u + 12345u;
    // Words stay below 50, so a test that writes 0x4242 or 0xFFFF into a cell is sure to change
    // it.
    std::uint16_t value = static_cast<std::uint16_t>((x >> 16) % 50);
    std::size_t run = 1 + (x >> 8) % 40;
    // The second bound cuts the last run off at the end of the plane.
    for (std::size_t k = 0; k < run && i < words; ++k, ++i) put16(p, 2 * i, value);
  }
  return p;
}

bytes zero_plane() { return bytes(raw_plane_size, 0); }

bytes bytes_of(const std::string& s) { return bytes(s.begin(), s.end()); }

bytes compress(const bytes& raw, std::uint16_t tag) {
  bytes out(raw.size());
  std::uint16_t len = 0;
  // The length passed is raw_plane_size, not raw.size(), so `raw` must hold a whole plane.
  if (!RLEW_Compress(raw.data(), out.data(), raw_plane_size, tag, &len)) return {};
  out.resize(len);
  return out;
}

fixture one_raw_level(std::uint32_t seed) {
  fixture f;
  f.levels.push_back(raw_level(0, seed));
  f.trailing = bytes_of("tail");
  return f;
}

fixture_level raw_level(int slot, std::uint32_t seed) {
  fixture_level l;
  l.slot = slot;
  for (int p = 0; p < num_planes; ++p) l.planes[p] = raw_plane(seed + static_cast<std::uint32_t>(p));
  return l;
}

void set_word(bytes& plane, int x, int y, std::uint16_t v) {
  // Cells lie row by row, two bytes each: (5, 7) starts at byte 2 * (7 * map_side + 5).
  put16(plane, 2 * (static_cast<std::size_t>(y) * map_side + static_cast<std::size_t>(x)), v);
}
std::uint16_t word_at(const bytes& plane, int x, int y) {
  return get16(plane, 2 * (static_cast<std::size_t>(y) * map_side + static_cast<std::size_t>(x)));
}

level_file open_built(const scratch_dir& dir, const std::string& name, const fixture& f) {
  write_file(dir.file(name), build_file(f));
  null_reporter quiet;
  level_file_opening o = open_level_file(dir.file(name), quiet);
  if (!o.file) throw std::runtime_error("cannot open " + name);
  return std::move(*o.file);
}
