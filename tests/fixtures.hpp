// Plane contents for the level files the tests build with mvl_fixture.
#pragma once

#include <cstdint>
#include <string>

#include "mvl_fixture.hpp"

// A raw plane: 16384 words from a simple pattern; `seed` varies it.
bytes raw_plane(std::uint32_t seed);
bytes zero_plane();
bytes bytes_of(const std::string& s);

// One used level in slot 0, its planes raw_plane(seed), raw_plane(seed + 1)
// and raw_plane(seed + 2), then the trailing text "tail".
fixture one_raw_level(std::uint32_t seed);
