// Bit helpers of the fast codec and the search for a run's end, shared by
// the compressor and the expanders. Internal linkage on purpose (see
// words.hpp).
#pragma once

#include <cstddef>
#include <cstdint>

#include "rle/blocks.hpp"
#include "rle/words.hpp"

namespace mavpack {

namespace {

// Also for the compressor and the expanders, which include this header.
using std::size_t;
using std::uint16_t;
using std::uint32_t;
using std::uint64_t;
using std::uint8_t;

// Not std::countr_zero: a library template instantiated in the AVX2 file
// could be merged with the baseline copy by the linker.
inline size_t lowest_bit(uint64_t mask) { return static_cast<size_t>(__builtin_ctzll(mask)); }
// The bits of the first n words in a 16-word mask of two bits per word.
inline uint32_t low_words(size_t n) { return n >= 16 ? ~0u : (1u << (2 * n)) - 1; }
inline size_t first_word16(uint32_t mask) { return lowest_bit(mask) / 2; }
// The bits of the first n words in a window's mask, n up to 64.
inline uint64_t low_bits(size_t n) { return n >= 64 ? ~uint64_t{0} : (uint64_t{1} << n) - 1; }

// First word index at or after `from` that differs from value, or `words`.
template <class B>
size_t run_end(const uint8_t* source, size_t from, size_t words, uint16_t value) {
  size_t j = from;
  for (; j + B::window <= words; j += B::window) {
    const uint64_t m = B::differ(source + 2 * j, value);
    if (m != 0) return j + lowest_bit(m);
  }
  for (; j + 16 <= words; j += 16) {
    const uint32_t m = B::differ16(source + 2 * j, value);
    if (m != 0) return j + first_word16(m);
  }
  while (j < words && getword(source + 2 * j) == value) ++j;
  return j;
}

}  // namespace

}  // namespace mavpack
