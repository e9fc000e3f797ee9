// Helpers shared by the RLEW fuzz targets. They are written independently of
// the codec so that they can check it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "rle/internal.hpp"
#include "rle/variants.hpp"

#define FUZZ_CHECK(cond)                                                            \
  do {                                                                              \
    if (!(cond)) {                                                                  \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
      std::abort();                                                                 \
    }                                                                               \
  } while (0)

namespace fuzz {

inline std::uint16_t word_at(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

// A heap block of exactly n bytes, so that ASan sees any access past it.
struct block {
  std::size_t size;
  std::unique_ptr<std::uint8_t[]> bytes;
  explicit block(std::size_t n, std::uint8_t fill = 0) : size(n), bytes(new std::uint8_t[n]) {
    if (n != 0) std::memset(bytes.get(), fill, n);
  }
  block(const std::uint8_t* p, std::size_t n) : block(n) {
    if (n != 0) std::memcpy(bytes.get(), p, n);
  }
  std::uint8_t* data() { return bytes.get(); }
  bool same_as(const block& o) const {
    return size == o.size && (size == 0 || std::memcmp(data_(), o.data_(), size) == 0);
  }
  // True when bytes [from, size) all equal value.
  bool all_from(std::size_t from, std::uint8_t value) const {
    for (std::size_t k = from; k < size; ++k)
      if (bytes[k] != value) return false;
    return true;
  }

 private:
  const std::uint8_t* data_() const { return bytes.get(); }
};

// The public functions and every codec variant this CPU runs.
inline const std::vector<mavpack::rle_variant>& codec_variants() {
  static const std::vector<mavpack::rle_variant> all = [] {
    std::vector<mavpack::rle_variant> v{{"public", mavpack::RLEW_Compress, mavpack::RLEW_Expand,
                                         mavpack::RLEW_ExpandOnePass, mavpack::RLEW_Verify}};
    for (const mavpack::rle_known_variant& k : mavpack::rle_variants())
      if (k.runs_here) v.push_back(*k.variant);
    return v;
  }();
  return all;
}

}  // namespace fuzz
