#include "pictures/cell_grid.hpp"

#include <utility>

namespace mvlmap {

namespace {

// Where block k of n starts over `side` cells.
int block_start(int k, int side, int n) { return k * side / n; }

// The majority of the block; ties go to the value met first, as the counts
// keep the order the values were met in and only a larger count wins.
std::uint32_t block_majority(const cell_grid& g, int x0, int x1, int y0, int y1,
                             std::vector<std::pair<std::uint32_t, int>>& counts) {
  counts.clear();
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      const std::uint32_t v = g.at(x, y);
      auto it = counts.begin();
      while (it != counts.end() && it->first != v) ++it;
      if (it == counts.end())
        counts.emplace_back(v, 1);
      else
        ++it->second;
    }
  std::pair<std::uint32_t, int> best = counts.front();
  for (const auto& c : counts)
    if (c.second > best.second) best = c;
  return best.first;
}

}  // namespace

cell_grid majority_scaled(const cell_grid& g, int width, int height) {
  if (width == g.width && height == g.height) return g;
  cell_grid out(width, height);
  // Blocks are small (a level in 8 columns is 16 × 16 cells a block) and
  // hold few values, so a short list beats a map.
  std::vector<std::pair<std::uint32_t, int>> counts;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      out.at(x, y) =
          block_majority(g, block_start(x, g.width, width), block_start(x + 1, g.width, width),
                         block_start(y, g.height, height), block_start(y + 1, g.height, height), counts);
  return out;
}

}  // namespace mvlmap
