/*
 * Builds levels whose cells the tests can predict: pattern_level() fills the walls by calling
 * wall() for each cell and the other planes from single(), and known() gives the colour a value
 * must have in the picture.
 */
#include "pattern_fixture.hpp"

#include <gtest/gtest.h>

#include "mvlfiles_internal.hpp"
#include "rle/internal.hpp"

using namespace mavpack;
using namespace mvlmap;

// For example wall(5, 7) is 1 + 19 % 3 = 2.
std::uint16_t wall(int x, int y) { return static_cast<std::uint16_t>(1 + (x + 2 * y) % 3); }

bytes plane_of(std::uint16_t (*value)(int, int)) {
  bytes p(raw_plane_size);
  for (int y = 0; y < 128; ++y)
    for (int x = 0; x < 128; ++x) put16(p, 2 * static_cast<std::size_t>(y * 128 + x), value(x, y));
  return p;
}

bytes single(int x, int y, std::uint16_t v) {
  bytes p = zero_plane();
  put16(p, 2 * static_cast<std::size_t>(y * 128 + x), v);
  return p;
}

fixture_level pattern_level(int slot) {
  fixture_level l;
  l.slot = slot;
  l.name = "Pattern " + std::to_string(slot);
  l.planes[0] = plane_of(wall);  // bands one cell wide do not compress
  l.planes[1] = compress(single(obj_x, obj_y, 9), 0xABCD);
  l.planes[2] = single(info_x, info_y, 4);
  return l;
}

const char* const pattern_palette =
    "# test colours\n1 #ff0000 wall\n2 #00ff00\n3 #0000ff\n9 #ffff00 key\n0x4 #00ffff\n";

// Must agree with pattern_palette: change both together.
rgb known(std::uint16_t v) {
  switch (v) {
    case 1: return red;
    case 2: return green;
    case 3: return blue;
    case 9: return yellow;
    case 4: return cyan;
  }
  return builtin_colour(v);
}
