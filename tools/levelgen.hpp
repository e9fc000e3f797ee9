// Deterministic generator of level files for samples, tests, benchmarks and
// fuzz seeds. Not part of the tool itself.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "mvlfiles_internal.hpp"

namespace levelgen {

constexpr std::size_t plane_bytes = mavpack::raw_plane_size;

enum class plane_kind {
  map,    // rooms, corridors, doors and scattered objects, like a real level
  noise,  // random words: does not compress
  empty,  // all zero
};

// Fills out (plane_bytes bytes) with plane `plane` (0 walls, 1 objects,
// 2 info) of level `level`, the same bytes for the same arguments.
void make_plane(plane_kind kind, std::uint32_t seed, int level, int plane, std::uint8_t* out);

struct options {
  int levels = 10;  // used level slots 0..levels-1, at most 100
  std::uint32_t seed = 1;
  plane_kind kind = plane_kind::map;
  bool compressed = false;  // store planes RLEW-compressed where they compress
  std::uint16_t rlewtag = 0xABCD;
  std::uint64_t extra_bytes = 0;  // trailing data after the last plane
  bool extra_text = false;        // trailing data is printable text (else random bytes)
};

// The whole file as bytes. Both functions throw std::invalid_argument when
// opt.levels is outside 0..100.
std::vector<std::uint8_t> make_file(const options& opt);

// Writes make_file(opt) to path, streaming the trailing data so that huge
// extra_bytes need no memory; false on any I/O failure.
bool write_file(const options& opt, const std::string& path);

}  // namespace levelgen
