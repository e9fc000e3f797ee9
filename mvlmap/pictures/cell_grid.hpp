// One value a cell (a colour, a character) over a rectangle of cells, and
// the same scaled down, so that show can fit a level into fewer columns.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace mvlmap {

struct cell_grid {
  int width = 0, height = 0;
  std::vector<std::uint32_t> cells;  // row by row

  cell_grid() = default;
  cell_grid(int w, int h) : width(w), height(h), cells(index(w, h, 0)) {}
  std::uint32_t& at(int x, int y) { return cells[index(width, y, x)]; }
  std::uint32_t at(int x, int y) const { return cells[index(width, y, x)]; }

 private:
  static std::size_t index(int w, int y, int x) {
    return static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x);
  }
};

// g scaled to width × height cells (each from 1 to g's own): cell (x, y)
// covers the columns from x * g.width / width up to (x + 1) * g.width / width
// and the rows likewise, and holds the value most of them hold; of values
// held equally often, the one met first reading the block row by row. At
// g's own size it is g.
cell_grid majority_scaled(const cell_grid& g, int width, int height);

}  // namespace mvlmap
