// Plane contents for the level files the tests build with mvl_fixture.
#pragma once

#include <cstdint>
#include <string>

#include "mavpack/level_file.hpp"
#include "mvl_fixture.hpp"
#include "scratch.hpp"

// A raw plane: 16384 words from a simple pattern; `seed` varies it.
bytes raw_plane(std::uint32_t seed);
bytes zero_plane();
bytes bytes_of(const std::string& s);
// The RLEW stream of a raw plane under `tag`; empty when the codec refuses
// (a plane that would not get shorter).
bytes compress(const bytes& raw, std::uint16_t tag);

// One used level in slot 0, its planes raw_plane(seed), raw_plane(seed + 1)
// and raw_plane(seed + 2), then the trailing text "tail".
fixture one_raw_level(std::uint32_t seed);
// A used level in `slot`, its planes raw_plane(seed), raw_plane(seed + 1)
// and raw_plane(seed + 2).
fixture_level raw_level(int slot, std::uint32_t seed);

// The word of cell (x, y) of a raw plane's bytes, set and read.
void set_word(bytes& plane, int x, int y, std::uint16_t v);
std::uint16_t word_at(const bytes& plane, int x, int y);

// The fixture written as dir's file `name` and opened read-only; throws
// when the library refuses it.
mavpack::level_file open_built(const scratch_dir& dir, const std::string& name, const fixture& f);
