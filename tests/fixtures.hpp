// Plane contents for the level files the tests build with mvl_fixture.
#pragma once

#include <cstdint>
#include <string>

#include "mvl_fixture.hpp"

// A raw plane: 16384 words from a simple pattern; `seed` varies it.
bytes raw_plane(std::uint32_t seed);
bytes zero_plane();
bytes bytes_of(const std::string& s);
