// RLEW codec. The rle_plain functions are the codec written word by word;
// RLEW_Compress and RLEW_Expand produce the same results and write the same
// bytes, but look at eight words at a time, since every conversion runs
// through them.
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

uint16_t getword(const uint8_t* ptr) { return static_cast<uint16_t>(ptr[0] | (ptr[1] << 8)); }

void putword(uint8_t* ptr, uint16_t value) {
  ptr[0] = static_cast<uint8_t>(value & 0xFF);
  ptr[1] = static_cast<uint8_t>(value >> 8);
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

// Block helpers on eight words (16 bytes). Masks carry two bits per word,
// bits 2k and 2k+1 for word k, as SSE2's byte mask does.
size_t first_word(unsigned mask) { return static_cast<size_t>(std::countr_zero(mask)) / 2; }

#if RLE_SSE2

__m128i load16(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
__m128i splat(uint16_t w) { return _mm_set1_epi16(static_cast<short>(w)); }
unsigned byte_mask(__m128i v) { return static_cast<unsigned>(_mm_movemask_epi8(v)); }

// Words that end a stretch of literals: equal to the next word (a run
// starts) or the tag. Reads 18 bytes.
unsigned stop_mask(const uint8_t* p, uint16_t rlewtag) {
  const __m128i w = load16(p);
  return byte_mask(_mm_or_si128(_mm_cmpeq_epi16(w, load16(p + 2)), _mm_cmpeq_epi16(w, splat(rlewtag))));
}

unsigned differ_mask(const uint8_t* p, uint16_t value) {
  return byte_mask(_mm_cmpeq_epi16(load16(p), splat(value))) ^ 0xFFFFu;
}

unsigned tag_mask(const uint8_t* p, uint16_t rlewtag) {
  return byte_mask(_mm_cmpeq_epi16(load16(p), splat(rlewtag)));
}

void fill16(uint8_t* p, uint16_t value) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), splat(value)); }

#else

unsigned word_bits(size_t k) { return 3u << (2 * k); }

unsigned stop_mask(const uint8_t* p, uint16_t rlewtag) {
  unsigned m = 0;
  for (size_t k = 0; k < 8; ++k) {
    const uint16_t w = getword(p + 2 * k);
    if (w == getword(p + 2 * k + 2) || w == rlewtag) m |= word_bits(k);
  }
  return m;
}

unsigned differ_mask(const uint8_t* p, uint16_t value) {
  unsigned m = 0;
  for (size_t k = 0; k < 8; ++k)
    if (getword(p + 2 * k) != value) m |= word_bits(k);
  return m;
}

unsigned tag_mask(const uint8_t* p, uint16_t rlewtag) {
  unsigned m = 0;
  for (size_t k = 0; k < 8; ++k)
    if (getword(p + 2 * k) == rlewtag) m |= word_bits(k);
  return m;
}

void fill16(uint8_t* p, uint16_t value) {
  for (size_t k = 0; k < 8; ++k) putword(p + 2 * k, value);
}

#endif

// Copies an even number of bytes below 16 with at most two overlapping
// stores, which beats a variable-length memcpy call at these sizes.
void copy_short(uint8_t* dst, const uint8_t* src, size_t bytes) {
  if (bytes >= 8) {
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
  for (; j + 8 <= words; j += 8) {
    const unsigned m = differ_mask(source + 2 * j, value);
    if (m != 0) return j + first_word(m);
  }
  while (j < words && getword(source + 2 * j) == value) ++j;
  return j;
}

// size_expanded, skipping eight literal words at a time.
uint32_t scan_size(const uint8_t* source, uint16_t c_length, uint16_t rlewtag) {
  if (c_length % 2 != 0) return incomplete_stream;
  const uint8_t* const end = source + c_length;
  uint32_t total = 0;
  for (const uint8_t* p = source; p < end;) {
    if (end - p >= 16) {
      const unsigned tags = tag_mask(p, rlewtag);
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
      const unsigned tags = tag_mask(p, rlewtag);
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
  const size_t limit = length;
  size_t i = 0;  // next input word; no run is open there
  size_t o = 0;  // bytes written
  // Each step below writes only what leaves the stream shorter than the
  // limit. Otherwise it stops with i and o at an element boundary, and the
  // word-by-word loop takes over from there, so the limit decides exactly as
  // in rle_plain. The same loop handles the last few words.
  while (i + 9 <= words) {
    const uint8_t* in = source + 2 * i;
    const unsigned stops = stop_mask(in, rlewtag);
    if (stops == 0) {  // eight literals
      if (o + 16 >= limit) break;
      std::memcpy(dest + o, in, 16);
      o += 16;
      i += 8;
      continue;
    }
    const size_t k = first_word(stops);
    if (k != 0) {
      if (o + 2 * k >= limit) break;
      copy_short(dest + o, in, 2 * k);
      o += 2 * k;
      i += k;
    }
    const uint16_t value = getword(source + 2 * i);
    if (value == rlewtag) {
      if (o + 6 >= limit) break;
      put_tag_token(dest + o, rlewtag);
      o += 6;
      i += 1;
      continue;
    }
    // A run starts at word k. Its stop bits are consecutive (each word equals
    // the next); when they end inside the block, so does the run.
    const size_t same = static_cast<size_t>(std::countr_one(stops >> (2 * k))) / 2;
    const size_t end = k + same < 8 ? i + same + 1 : run_end(source, i + same + 1, words, value);
    const size_t runlength = end - i;
    if (o + run_bytes(runlength) >= limit) break;
    write_run(dest + o, static_cast<uint16_t>(runlength), value, rlewtag);
    o += run_bytes(runlength);
    i = end;
  }
  uint8_t* const out = compress_words(source + 2 * i, source + length, dest, dest + o, length, rlewtag);
  if (out == nullptr) return false;
  *newlength = static_cast<uint16_t>(out - dest);
  return true;
}
