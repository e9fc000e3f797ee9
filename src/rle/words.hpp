// Word access and run tokens, shared by every implementation of the codec.
// Internal linkage on purpose: the AVX2 copy is built with other compiler
// flags and must not be merged with the baseline one.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace mavpack {

namespace {

// What the scan of a stream's expanded size returns for a stream of odd
// length or with its last token cut off: larger than any u_length, so such
// a stream is never expanded.
constexpr std::uint32_t incomplete_stream = 0xFFFFFFFF;

// Words are little-endian at any address. On a little-endian host a plain
// two-byte copy is the same thing, and not every compiler merges the byte
// accesses into one.
inline std::uint16_t getword(const std::uint8_t* ptr) {
  if constexpr (std::endian::native == std::endian::little) {
    std::uint16_t value;
    std::memcpy(&value, ptr, 2);
    return value;
  } else {
    return static_cast<std::uint16_t>(ptr[0] | (ptr[1] << 8));
  }
}

inline void putword(std::uint8_t* ptr, std::uint16_t value) {
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(ptr, &value, 2);
  } else {
    ptr[0] = static_cast<std::uint8_t>(value & 0xFF);
    ptr[1] = static_cast<std::uint8_t>(value >> 8);
  }
}

// Output bytes of a run of this length.
inline std::size_t run_bytes(std::size_t runlength) { return runlength > 2 ? 6 : 2 * runlength; }

// A token when the run is longer than two words, literal words otherwise.
inline std::uint8_t* put_run(std::uint8_t* dest, std::size_t runlength, std::uint16_t runvalue,
                             std::uint16_t rlewtag) {
  if (runlength > 2) {
    putword(dest, rlewtag);
    putword(dest + 2, static_cast<std::uint16_t>(runlength));
    putword(dest + 4, runvalue);
    return dest + 6;
  }
  for (std::size_t k = 0; k < runlength; ++k, dest += 2) putword(dest, runvalue);
  return dest;
}

// A tag word in the data is always a token of its own.
inline void put_tag_token(std::uint8_t* out, std::uint16_t rlewtag) {
  putword(out, rlewtag);
  putword(out + 2, 1);
  putword(out + 4, rlewtag);
}

}  // namespace

}  // namespace mavpack
