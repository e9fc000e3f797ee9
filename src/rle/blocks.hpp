// Block helpers of the fast codec: each set looks at many words at once and
// answers with masks: the window's of one bit per word (bit k for word k),
// the 16-word ones of two bits per word (bits 2k and 2k+1), the layout a
// byte compare gives without packing. The sets are
// interchangeable; which ones exist depends on the flags a file is built
// with (the AVX2 set only in a file built with -mavx2). The SIMD sets run on
// x86 only, which is little-endian, so their loads need no byte swapping.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "rle/words.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__AVX2__)
#include <immintrin.h>
#endif

namespace mavpack {

namespace {

struct window_masks_t {
  std::uint64_t same;  // word k equals word k+1
  std::uint64_t tags;  // word k is the tag
};

struct portable_blocks {
  static constexpr std::size_t window = 32;

  // Reads window + 1 words.
  static window_masks_t window_masks(const std::uint8_t* p, std::uint16_t rlewtag) {
    window_masks_t w{0, 0};
    for (std::size_t k = 0; k < window; ++k) {
      const std::uint16_t v = getword(p + 2 * k);
      if (v == getword(p + 2 * k + 2)) w.same |= std::uint64_t{1} << k;
      if (v == rlewtag) w.tags |= std::uint64_t{1} << k;
    }
    return w;
  }

  // True when none of the 16 words at p equals the next word or the tag.
  // Reads 17 words.
  static bool literals16(const std::uint8_t* p, std::uint16_t rlewtag) {
    for (std::size_t k = 0; k < 16; ++k) {
      const std::uint16_t v = getword(p + 2 * k);
      if (v == getword(p + 2 * k + 2) || v == rlewtag) return false;
    }
    return true;
  }

  // Words of the window at p that differ from value.
  static std::uint64_t differ(const std::uint8_t* p, std::uint16_t value) {
    std::uint64_t m = 0;
    for (std::size_t k = 0; k < window; ++k)
      if (getword(p + 2 * k) != value) m |= std::uint64_t{1} << k;
    return m;
  }

  static std::uint32_t differ16(const std::uint8_t* p, std::uint16_t value) {
    std::uint32_t m = 0;
    for (std::size_t k = 0; k < 16; ++k)
      if (getword(p + 2 * k) != value) m |= 3u << (2 * k);
    return m;
  }

  static std::uint32_t tags16(const std::uint8_t* p, std::uint16_t rlewtag) {
    std::uint32_t m = 0;
    for (std::size_t k = 0; k < 16; ++k)
      if (getword(p + 2 * k) == rlewtag) m |= 3u << (2 * k);
    return m;
  }

  // Words where the 16 words at a and at b differ.
  static std::uint32_t unequal16(const std::uint8_t* a, const std::uint8_t* b) {
    std::uint32_t m = 0;
    for (std::size_t k = 0; k < 16; ++k)
      if (getword(a + 2 * k) != getword(b + 2 * k)) m |= 3u << (2 * k);
    return m;
  }

  static void fill16(std::uint8_t* p, std::uint16_t value) {
    for (std::size_t k = 0; k < 8; ++k) putword(p + 2 * k, value);
  }
  static void fill32(std::uint8_t* p, std::uint16_t value) {
    for (std::size_t k = 0; k < 16; ++k) putword(p + 2 * k, value);
  }
};

#if defined(__SSE2__)

struct sse2_blocks {
  static constexpr std::size_t window = 32;

  static __m128i load(const std::uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
  static __m128i splat(std::uint16_t w) { return _mm_set1_epi16(static_cast<short>(w)); }
  // One bit per word for the 16 words of two compare results.
  static std::uint32_t bits(__m128i lo, __m128i hi) {
    return static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_packs_epi16(lo, hi)));
  }
  static std::uint32_t eq16(const std::uint8_t* a, const std::uint8_t* b) {
    return bits(_mm_cmpeq_epi16(load(a), load(b)), _mm_cmpeq_epi16(load(a + 16), load(b + 16)));
  }
  static std::uint32_t eq16(const std::uint8_t* a, __m128i v) {
    return bits(_mm_cmpeq_epi16(load(a), v), _mm_cmpeq_epi16(load(a + 16), v));
  }

  static window_masks_t window_masks(const std::uint8_t* p, std::uint16_t rlewtag) {
    const __m128i t = splat(rlewtag);
    const std::uint64_t s0 = eq16(p, p + 2), s1 = eq16(p + 32, p + 34);
    const std::uint64_t t0 = eq16(p, t), t1 = eq16(p + 32, t);
    return {s0 | s1 << 16, t0 | t1 << 16};
  }

  static bool literals16(const std::uint8_t* p, std::uint16_t rlewtag) {
    const __m128i t = splat(rlewtag);
    const __m128i a0 = load(p), a1 = load(p + 16);
    const __m128i stop0 = _mm_or_si128(_mm_cmpeq_epi16(a0, load(p + 2)), _mm_cmpeq_epi16(a0, t));
    const __m128i stop1 = _mm_or_si128(_mm_cmpeq_epi16(a1, load(p + 18)), _mm_cmpeq_epi16(a1, t));
    return _mm_movemask_epi8(_mm_or_si128(stop0, stop1)) == 0;
  }

  static std::uint64_t differ(const std::uint8_t* p, std::uint16_t value) {
    const __m128i v = splat(value);
    const std::uint64_t m0 = eq16(p, v), m1 = eq16(p + 32, v);
    return ~(m0 | m1 << 16) & 0xFFFFFFFFu;
  }

  // Two bits per word for the 16 words of two compare results.
  static std::uint32_t pairs(__m128i lo, __m128i hi) {
    return static_cast<std::uint32_t>(_mm_movemask_epi8(lo)) | static_cast<std::uint32_t>(_mm_movemask_epi8(hi))
                                                                   << 16;
  }
  static std::uint32_t differ16(const std::uint8_t* p, std::uint16_t value) {
    const __m128i v = splat(value);
    return ~pairs(_mm_cmpeq_epi16(load(p), v), _mm_cmpeq_epi16(load(p + 16), v));
  }
  static std::uint32_t tags16(const std::uint8_t* p, std::uint16_t rlewtag) {
    const __m128i t = splat(rlewtag);
    return pairs(_mm_cmpeq_epi16(load(p), t), _mm_cmpeq_epi16(load(p + 16), t));
  }
  static std::uint32_t unequal16(const std::uint8_t* a, const std::uint8_t* b) {
    return ~pairs(_mm_cmpeq_epi16(load(a), load(b)), _mm_cmpeq_epi16(load(a + 16), load(b + 16)));
  }

  static void fill16(std::uint8_t* p, std::uint16_t value) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), splat(value));
  }
  static void fill32(std::uint8_t* p, std::uint16_t value) {
    fill16(p, value);
    fill16(p + 16, value);
  }
};

#endif

#if defined(__AVX2__)

struct avx2_blocks {
  static constexpr std::size_t window = 64;

  static __m256i load(const std::uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
  static __m256i splat(std::uint16_t w) { return _mm256_set1_epi16(static_cast<short>(w)); }
  // One bit per word for the 32 words of two compare results; packing works
  // per 128-bit lane, the permute puts the words back in order.
  static std::uint32_t bits(__m256i lo, __m256i hi) {
    const __m256i packed = _mm256_permute4x64_epi64(_mm256_packs_epi16(lo, hi), 0xD8);
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(packed));
  }
  // Two bits per word for the 16 words of one compare result.
  static std::uint32_t pairs(__m256i c) { return static_cast<std::uint32_t>(_mm256_movemask_epi8(c)); }

  static window_masks_t window_masks(const std::uint8_t* p, std::uint16_t rlewtag) {
    const __m256i t = splat(rlewtag);
    const __m256i a0 = load(p), a1 = load(p + 32), a2 = load(p + 64), a3 = load(p + 96);
    const std::uint64_t s0 = bits(_mm256_cmpeq_epi16(a0, load(p + 2)), _mm256_cmpeq_epi16(a1, load(p + 34)));
    const std::uint64_t s1 = bits(_mm256_cmpeq_epi16(a2, load(p + 66)), _mm256_cmpeq_epi16(a3, load(p + 98)));
    const std::uint64_t t0 = bits(_mm256_cmpeq_epi16(a0, t), _mm256_cmpeq_epi16(a1, t));
    const std::uint64_t t1 = bits(_mm256_cmpeq_epi16(a2, t), _mm256_cmpeq_epi16(a3, t));
    return {s0 | s1 << 32, t0 | t1 << 32};
  }

  static bool literals16(const std::uint8_t* p, std::uint16_t rlewtag) {
    const __m256i a = load(p);
    const __m256i stop =
        _mm256_or_si256(_mm256_cmpeq_epi16(a, load(p + 2)), _mm256_cmpeq_epi16(a, splat(rlewtag)));
    return _mm256_testz_si256(stop, stop) != 0;
  }

  static std::uint64_t differ(const std::uint8_t* p, std::uint16_t value) {
    const __m256i v = splat(value);
    const std::uint64_t m0 = bits(_mm256_cmpeq_epi16(load(p), v), _mm256_cmpeq_epi16(load(p + 32), v));
    const std::uint64_t m1 = bits(_mm256_cmpeq_epi16(load(p + 64), v), _mm256_cmpeq_epi16(load(p + 96), v));
    return ~(m0 | m1 << 32);
  }

  static std::uint32_t differ16(const std::uint8_t* p, std::uint16_t value) {
    return ~pairs(_mm256_cmpeq_epi16(load(p), splat(value)));
  }
  static std::uint32_t tags16(const std::uint8_t* p, std::uint16_t rlewtag) {
    return pairs(_mm256_cmpeq_epi16(load(p), splat(rlewtag)));
  }
  static std::uint32_t unequal16(const std::uint8_t* a, const std::uint8_t* b) {
    return ~pairs(_mm256_cmpeq_epi16(load(a), load(b)));
  }

  static void fill16(std::uint8_t* p, std::uint16_t value) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_set1_epi16(static_cast<short>(value)));
  }
  static void fill32(std::uint8_t* p, std::uint16_t value) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), splat(value));
  }
};

#endif

}  // namespace

}  // namespace mavpack
