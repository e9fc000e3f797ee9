// RLEW codec. The rle_plain functions are the codec written word by word.
// RLEW_Compress and RLEW_Expand give the same results, but look at 8 to 32
// words at a time, since every conversion runs through them.
#include "rle.hpp"

#include <bit>
#include <cstddef>
#include <cstring>

// RLE_NO_SIMD forces the portable block helpers, so they can be tested on x86.
#if defined(__SSE2__) && !defined(RLE_NO_SIMD)
#include <emmintrin.h>
#define RLE_SSE2 1
#else
#define RLE_SSE2 0
#endif

namespace {

using std::size_t;
using std::uint16_t;
using std::uint32_t;
using std::uint8_t;

// Words are little-endian at any address. On a little-endian host a plain
// two-byte copy is the same thing, and not every compiler merges the byte
// accesses into one.
uint16_t getword(const uint8_t* ptr) {
  if constexpr (std::endian::native == std::endian::little) {
    uint16_t value;
    std::memcpy(&value, ptr, 2);
    return value;
  } else {
    return static_cast<uint16_t>(ptr[0] | (ptr[1] << 8));
  }
}

void putword(uint8_t* ptr, uint16_t value) {
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(ptr, &value, 2);
  } else {
    ptr[0] = static_cast<uint8_t>(value & 0xFF);
    ptr[1] = static_cast<uint8_t>(value >> 8);
  }
}

// Returned for a stream of odd length or with its last token cut off. It is
// larger than any u_length, so such a stream is never expanded.
constexpr uint32_t incomplete_stream = 0xFFFFFFFF;

// Bytes the stream expands to. Counts are added at full width: a count of
// 0x8000 or more alone takes the total past anything a 16-bit length holds.
uint32_t size_expanded(const uint8_t* source, uint16_t c_length, uint16_t rlewtag) {
  if (c_length % 2 != 0) return incomplete_stream;
  const uint8_t* const end = source + c_length;
  uint32_t total = 0;
  for (const uint8_t* p = source; p < end;) {
    if (getword(p) != rlewtag) {
      total += 2;
      p += 2;
      continue;
    }
    if (end - p < 6) return incomplete_stream;
    total += 2u * getword(p + 2);
    p += 6;  // the value word is not needed for the size
  }
  return total;
}

// Output bytes of write_run for a run of this length.
size_t run_bytes(size_t runlength) { return runlength > 2 ? 6 : 2 * runlength; }

void put_tag_token(uint8_t* out, uint16_t rlewtag) {
  putword(out, rlewtag);
  putword(out + 2, 1);
  putword(out + 4, rlewtag);
}

// The compressor, word by word, from `in` on with no run open and the stream
// so far ending at `out`. Before every write it checks that the stream stays
// shorter than `length`. Returns the end of the stream, or nullptr when the
// limit is hit.
uint8_t* compress_words(const uint8_t* in, const uint8_t* end, uint8_t* dest, uint8_t* out,
                        uint16_t length, uint16_t rlewtag) {
  const auto fits = [&](size_t bytes) { return static_cast<size_t>(out - dest) + bytes < length; };
  bool run_open = false;
  uint16_t runvalue = 0;
  uint16_t runlength = 0;
  while (in < end) {
    const uint16_t value = getword(in);
    if (!run_open) {
      if (value == rlewtag) {  // a tag word in the data is always its own token
        if (!fits(6)) return nullptr;
        put_tag_token(out, rlewtag);
        out += 6;
      } else {
        runvalue = value;
        runlength = 1;
        run_open = true;
      }
      in += 2;
    } else if (value == runvalue) {
      ++runlength;
      in += 2;
    } else {
      if (!fits(run_bytes(runlength))) return nullptr;
      out = write_run(out, runlength, runvalue, rlewtag);
      run_open = false;  // this word is looked at again, with no run open
    }
  }
  if (run_open) {
    if (!fits(run_bytes(runlength))) return nullptr;
    out = write_run(out, runlength, runvalue, rlewtag);
  }
  return out;
}

}  // namespace

std::uint8_t* write_run(std::uint8_t* dest, std::uint16_t runlength, std::uint16_t runvalue,
                        std::uint16_t rlewtag) {
  if (runlength > 2) {
    putword(dest, rlewtag);
    putword(dest + 2, runlength);
    putword(dest + 4, runvalue);
    return dest + 6;
  }
  for (uint16_t k = 0; k < runlength; ++k, dest += 2) putword(dest, runvalue);
  return dest;
}

namespace rle_plain {

bool RLEW_Expand(const std::uint8_t* source, std::uint8_t* dest, std::uint16_t c_length,
                 std::uint16_t u_length, std::uint16_t rlewtag) {
  if (size_expanded(source, c_length, rlewtag) != u_length) return false;
  const uint8_t* const end = source + c_length;
  for (const uint8_t* p = source; p < end;) {
    const uint16_t value = getword(p);
    if (value != rlewtag) {
      putword(dest, value);
      dest += 2;
      p += 2;
      continue;
    }
    const uint16_t count = getword(p + 2);
    const uint16_t runvalue = getword(p + 4);
    p += 6;
    for (uint16_t k = 0; k < count; ++k, dest += 2) putword(dest, runvalue);
  }
  return true;
}

bool RLEW_Compress(const std::uint8_t* source, std::uint8_t* dest, std::uint16_t length,
                   std::uint16_t rlewtag, std::uint16_t* newlength) {
  *newlength = 0;
  if (length % 2 != 0) return false;
  uint8_t* const out = compress_words(source, source + length, dest, dest, length, rlewtag);
  if (out == nullptr) return false;
  *newlength = static_cast<uint16_t>(out - dest);
  return true;
}

}  // namespace rle_plain

// The fast codec. Block helpers look at 8 or 32 words at once and return
// masks with two bits per word (bits 2k and 2k+1 for word k), the layout of
// SSE2's byte masks.
namespace {

size_t first_word(std::uint64_t mask) { return static_cast<size_t>(std::countr_zero(mask)) / 2; }

struct window {
  std::uint64_t same;  // word k equals word k+1
  std::uint64_t tags;  // word k is the tag
};

#if RLE_SSE2

__m128i load16(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
__m128i splat(uint16_t w) { return _mm_set1_epi16(static_cast<short>(w)); }
std::uint64_t byte_mask(__m128i v) { return static_cast<unsigned>(_mm_movemask_epi8(v)); }

// Masks for the 32 words at p. Reads 66 bytes.
window window_masks(const uint8_t* p, uint16_t rlewtag) {
  const __m128i t = splat(rlewtag);
  const __m128i a0 = load16(p), a1 = load16(p + 16), a2 = load16(p + 32), a3 = load16(p + 48);
  const std::uint64_t s0 = byte_mask(_mm_cmpeq_epi16(a0, load16(p + 2)));
  const std::uint64_t s1 = byte_mask(_mm_cmpeq_epi16(a1, load16(p + 18)));
  const std::uint64_t s2 = byte_mask(_mm_cmpeq_epi16(a2, load16(p + 34)));
  const std::uint64_t s3 = byte_mask(_mm_cmpeq_epi16(a3, load16(p + 50)));
  const std::uint64_t t0 = byte_mask(_mm_cmpeq_epi16(a0, t));
  const std::uint64_t t1 = byte_mask(_mm_cmpeq_epi16(a1, t));
  const std::uint64_t t2 = byte_mask(_mm_cmpeq_epi16(a2, t));
  const std::uint64_t t3 = byte_mask(_mm_cmpeq_epi16(a3, t));
  return {s0 | s1 << 16 | s2 << 32 | s3 << 48, t0 | t1 << 16 | t2 << 32 | t3 << 48};
}

// Zero when none of the 8 words at p equals the next word or the tag.
// Reads 18 bytes.
std::uint64_t stop_mask(const uint8_t* p, uint16_t rlewtag) {
  const __m128i a = load16(p);
  return byte_mask(_mm_or_si128(_mm_cmpeq_epi16(a, load16(p + 2)), _mm_cmpeq_epi16(a, splat(rlewtag))));
}

std::uint64_t differ_mask(const uint8_t* p, uint16_t value) {
  return byte_mask(_mm_cmpeq_epi16(load16(p), splat(value))) ^ 0xFFFFu;
}

std::uint64_t tag_mask(const uint8_t* p, uint16_t rlewtag) {
  return byte_mask(_mm_cmpeq_epi16(load16(p), splat(rlewtag)));
}

std::uint64_t differ_mask32(const uint8_t* p, uint16_t value) {
  const __m128i v = splat(value);
  const std::uint64_t m0 = byte_mask(_mm_cmpeq_epi16(load16(p), v));
  const std::uint64_t m1 = byte_mask(_mm_cmpeq_epi16(load16(p + 16), v));
  const std::uint64_t m2 = byte_mask(_mm_cmpeq_epi16(load16(p + 32), v));
  const std::uint64_t m3 = byte_mask(_mm_cmpeq_epi16(load16(p + 48), v));
  return ~(m0 | m1 << 16 | m2 << 32 | m3 << 48);
}

void fill16(uint8_t* p, uint16_t value) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), splat(value)); }

#else

std::uint64_t word_bits(size_t k) { return std::uint64_t{3} << (2 * k); }

window window_masks(const uint8_t* p, uint16_t rlewtag) {
  window w{0, 0};
  for (size_t k = 0; k < 32; ++k) {
    const uint16_t v = getword(p + 2 * k);
    if (v == getword(p + 2 * k + 2)) w.same |= word_bits(k);
    if (v == rlewtag) w.tags |= word_bits(k);
  }
  return w;
}

std::uint64_t stop_mask(const uint8_t* p, uint16_t rlewtag) {
  std::uint64_t m = 0;
  for (size_t k = 0; k < 8; ++k) {
    const uint16_t v = getword(p + 2 * k);
    if (v == getword(p + 2 * k + 2) || v == rlewtag) m |= word_bits(k);
  }
  return m;
}

std::uint64_t differ_mask(const uint8_t* p, uint16_t value) {
  std::uint64_t m = 0;
  for (size_t k = 0; k < 8; ++k)
    if (getword(p + 2 * k) != value) m |= word_bits(k);
  return m;
}

std::uint64_t differ_mask32(const uint8_t* p, uint16_t value) {
  std::uint64_t m = 0;
  for (size_t k = 0; k < 32; ++k)
    if (getword(p + 2 * k) != value) m |= word_bits(k);
  return m;
}

std::uint64_t tag_mask(const uint8_t* p, uint16_t rlewtag) {
  std::uint64_t m = 0;
  for (size_t k = 0; k < 8; ++k)
    if (getword(p + 2 * k) == rlewtag) m |= word_bits(k);
  return m;
}

void fill16(uint8_t* p, uint16_t value) {
  for (size_t k = 0; k < 8; ++k) putword(p + 2 * k, value);
}

#endif

// Copies an even number of bytes exactly: the compressor writes nothing the
// word-by-word loop would not. Below 16 bytes two overlapping stores beat a
// variable-length memcpy call.
void copy_literals(uint8_t* dst, const uint8_t* src, size_t bytes) {
  if (bytes >= 16) {
    for (size_t b = 0; b + 16 < bytes; b += 16) std::memcpy(dst + b, src + b, 16);
    std::memcpy(dst + bytes - 16, src + bytes - 16, 16);
  } else if (bytes >= 8) {
    std::uint64_t a, b;
    std::memcpy(&a, src, 8);
    std::memcpy(&b, src + bytes - 8, 8);
    std::memcpy(dst, &a, 8);
    std::memcpy(dst + bytes - 8, &b, 8);
  } else if (bytes >= 4) {
    uint32_t a, b;
    std::memcpy(&a, src, 4);
    std::memcpy(&b, src + bytes - 4, 4);
    std::memcpy(dst, &a, 4);
    std::memcpy(dst + bytes - 4, &b, 4);
  } else if (bytes == 2) {
    std::memcpy(dst, src, 2);
  }
}

// First word index at or after `from` that differs from value, or `words`.
size_t run_end(const uint8_t* source, size_t from, size_t words, uint16_t value) {
  size_t j = from;
  for (; j + 32 <= words; j += 32) {
    const std::uint64_t m = differ_mask32(source + 2 * j, value);
    if (m != 0) return j + first_word(m);
  }
  for (; j + 8 <= words; j += 8) {
    const std::uint64_t m = differ_mask(source + 2 * j, value);
    if (m != 0) return j + first_word(m);
  }
  while (j < words && getword(source + 2 * j) == value) ++j;
  return j;
}

// Copies literal words 16, then 8 at a time from word i on, while they are
// literals and fit below the limit; returns where it stopped. Used after a
// window without stops, which is most likely noise, where this test is
// cheaper than the window's. Out of line, so that it costs the window loop
// nothing.
[[gnu::noinline]] size_t copy_noise(const uint8_t* source, size_t words, uint8_t* dest, size_t limit,
                                    uint16_t rlewtag, size_t i, size_t& o_io) {
  size_t o = o_io;  // a local: stores through dest could alias o_io
  const auto literals16 = [&](size_t j) {
    return (stop_mask(source + 2 * j, rlewtag) | stop_mask(source + 2 * j + 16, rlewtag)) == 0;
  };
  for (; i + 17 <= words && o + 32 < limit && literals16(i); i += 16, o += 32)
    std::memcpy(dest + o, source + 2 * i, 32);
  for (; i + 9 <= words && o + 16 < limit && stop_mask(source + 2 * i, rlewtag) == 0; i += 8, o += 16)
    std::memcpy(dest + o, source + 2 * i, 16);
  o_io = o;
  return i;
}

// Compresses the elements that start in the 32 words from word i (which
// needs words up to i+32). Every write is checked against the limit as in
// compress_words; when one does not fit it returns false with i and o (bytes
// written) at that element, so the word-by-word loop can decide from there.
//
// The masks of the window give all its element boundaries at once: a stop
// (a word equal to the next one, or the tag) ends a stretch of literals, and
// a run of equal words is a stretch of consecutive `same` bits. Walking them
// needs no further loads, which keeps the chain from one element to the next
// short.
bool compress_window(const uint8_t* source, size_t words, uint8_t* dest, size_t limit, uint16_t rlewtag,
                     size_t& i_io, size_t& o_io) {
  const size_t i = i_io;
  size_t o = o_io;
  const uint8_t* const in = source + 2 * i;
  const window w = window_masks(in, rlewtag);
  const std::uint64_t stops = w.same | w.tags;

  size_t pos = 0;  // words of the window done
  const auto done = [&](bool fits) {
    i_io = i + pos;
    o_io = o;
    return fits;
  };
  for (;;) {
    const std::uint64_t rest = pos < 32 ? stops >> (2 * pos) : 0;
    const size_t k = rest == 0 ? 32 : pos + first_word(rest);
    if (k != pos) {
      const size_t bytes = 2 * (k - pos);
      if (o + bytes >= limit) return done(false);
      copy_literals(dest + o, in + 2 * pos, bytes);
      o += bytes;
      pos = k;
      if (bytes == 64) {
        pos = copy_noise(source, words, dest, limit, rlewtag, i + 32, o) - i;
        return done(true);
      }
    }
    if (k == 32) return done(true);  // the window ends in literals
    if ((w.tags >> (2 * k)) & 1) {
      if (o + 6 >= limit) return done(false);
      put_tag_token(dest + o, rlewtag);
      o += 6;
      pos = k + 1;
      continue;
    }
    const size_t same = static_cast<size_t>(std::countr_one(w.same >> (2 * k))) / 2;
    const uint16_t value = getword(in + 2 * k);
    if (k + same < 32) {
      const size_t runlength = same + 1;
      if (o + run_bytes(runlength) >= limit) return done(false);
      write_run(dest + o, static_cast<uint16_t>(runlength), value, rlewtag);
      o += run_bytes(runlength);
      pos = k + runlength;
      continue;
    }
    // Every word from k on equals its next: the run takes in word 32 and
    // may go on.
    const size_t end = run_end(source, i + 33, words, value) - i;
    const size_t runlength = end - k;
    if (o + run_bytes(runlength) >= limit) return done(false);
    write_run(dest + o, static_cast<uint16_t>(runlength), value, rlewtag);
    o += run_bytes(runlength);
    pos = end;
    return done(true);
  }
}

// size_expanded, skipping eight literal words at a time.
uint32_t scan_size(const uint8_t* source, uint16_t c_length, uint16_t rlewtag) {
  if (c_length % 2 != 0) return incomplete_stream;
  const uint8_t* const end = source + c_length;
  uint32_t total = 0;
  for (const uint8_t* p = source; p < end;) {
    if (end - p >= 16) {
      const std::uint64_t tags = tag_mask(p, rlewtag);
      if (tags == 0) {
        total += 16;
        p += 16;
        continue;
      }
      const size_t bytes = 2 * first_word(tags);
      total += static_cast<uint32_t>(bytes);
      p += bytes;
    } else if (getword(p) != rlewtag) {
      total += 2;
      p += 2;
      continue;
    }
    if (end - p < 6) return incomplete_stream;
    total += 2u * getword(p + 2);
    p += 6;
  }
  return total;
}

// Writes count copies of value at out. When there is room before out_end it
// stores whole blocks past the run; the output that follows overwrites them.
void fill_run(uint8_t* out, const uint8_t* out_end, size_t count, uint16_t value) {
  const size_t bytes = 2 * count;
  const auto room = static_cast<size_t>(out_end - out);
  if (room >= ((bytes + 15) & ~size_t{15})) {
    for (size_t b = 0; b < bytes; b += 16) fill16(out + b, value);
  } else if (bytes >= 16) {
    for (size_t b = 0; b + 16 <= bytes; b += 16) fill16(out + b, value);
    fill16(out + bytes - 16, value);
  } else {
    for (size_t b = 0; b < bytes; b += 2) putword(out + b, value);
  }
}

}  // namespace

bool RLEW_Expand(const std::uint8_t* source, std::uint8_t* dest, std::uint16_t c_length,
                 std::uint16_t u_length, std::uint16_t rlewtag) {
  if (scan_size(source, c_length, rlewtag) != u_length) return false;
  // The stream is now known to be whole and to fill dest exactly, so stores
  // only need care where they would run ahead of the output.
  const uint8_t* const end = source + c_length;
  uint8_t* const out_end = dest + u_length;
  uint8_t* out = dest;
  for (const uint8_t* p = source; p < end;) {
    if (end - p >= 16) {
      const std::uint64_t tags = tag_mask(p, rlewtag);
      if (tags == 0) {  // eight literals
        std::memcpy(out, p, 16);
        out += 16;
        p += 16;
        continue;
      }
      const size_t bytes = 2 * first_word(tags);
      if (out_end - out >= 16) {
        std::memcpy(out, p, 16);  // the bytes past the literals get overwritten
      } else {
        std::memcpy(out, p, bytes);
      }
      out += bytes;
      p += bytes;
    } else if (const uint16_t value = getword(p); value != rlewtag) {
      putword(out, value);
      out += 2;
      p += 2;
      continue;
    }
    const uint16_t count = getword(p + 2);
    fill_run(out, out_end, count, getword(p + 4));
    out += 2 * size_t{count};
    p += 6;
  }
  return true;
}

bool RLEW_Compress(const std::uint8_t* source, std::uint8_t* dest, std::uint16_t length,
                   std::uint16_t rlewtag, std::uint16_t* newlength) {
  *newlength = 0;
  if (length % 2 != 0) return false;
  const size_t words = length / 2;
  size_t i = 0;  // next input word; no run is open there
  size_t o = 0;  // bytes written
  while (i + 33 <= words) {
    if (!compress_window(source, words, dest, length, rlewtag, i, o)) break;
  }
  // The last few words, and the decision when the limit is near, are left to
  // the word-by-word loop.
  uint8_t* const out = compress_words(source + 2 * i, source + length, dest, dest + o, length, rlewtag);
  if (out == nullptr) return false;
  *newlength = static_cast<uint16_t>(out - dest);
  return true;
}
