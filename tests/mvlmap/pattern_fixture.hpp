// A level whose planes have a known pattern, and a palette that gives its
// values known colours.
#pragma once

#include <cstdint>

#include "pictures/palette.hpp"
#include "test_support.hpp"

// The walls plane holds 1, 2 and 3 in diagonal bands; objects and info are
// zero but for one cell each (value 9 and 4).
constexpr int obj_x = 5, obj_y = 7, info_x = 10, info_y = 3;
std::uint16_t wall(int x, int y);

bytes plane_of(std::uint16_t (*value)(int, int));
bytes single(int x, int y, std::uint16_t v);  // a zero plane but for (x, y)

// Walls raw, objects compressed with the default tag, info raw.
fixture_level pattern_level(int slot);

// The palette file known() describes.
extern const char* const pattern_palette;
constexpr mavpack::rgb red{0xff, 0, 0}, green{0, 0xff, 0}, blue{0, 0, 0xff}, yellow{0xff, 0xff, 0},
    cyan{0, 0xff, 0xff};
mavpack::rgb known(std::uint16_t v);
