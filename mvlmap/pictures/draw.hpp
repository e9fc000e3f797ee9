// How mvlmap draws levels: the library's drawing rules (mavpack/picture.hpp)
// into mvlmap's pictures, and the colour between the levels of a sheet.
#pragma once

#include "mavpack/picture.hpp"
#include "pictures/png_image.hpp"
#include "support/selection.hpp"

namespace mvlmap {

// Between the levels of a sheet.
constexpr mavpack::rgb sheet_background{0x50, 0x50, 0x50};

}  // namespace mvlmap
