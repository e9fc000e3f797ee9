// The fast codec, written once over a set of block helpers (rle_blocks.hpp)
// and built once per set: the compressor, the checked and the one-pass
// expander, and the verification that compares a stream with a raw plane
// without expanding it. Every function gives the same results as its
// word-by-word counterpart in rle.cpp and writes the same bytes, or for the
// one-pass expander on failure, only bytes within u_length.
//
// Internal linkage on purpose (see rle_words.hpp); only the tables that
// rle_fast.cpp and rle_fast_avx2.cpp define leave the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "rle_blocks.hpp"
#include "rle_variants.hpp"
#include "rle_words.hpp"

namespace {

using std::size_t;
using std::uint16_t;
using std::uint32_t;
using std::uint64_t;
using std::uint8_t;

// Not std::countr_zero: a library template instantiated in the AVX2 file
// could be merged with the baseline copy by the linker.
inline size_t lowest_bit(uint64_t mask) { return static_cast<size_t>(__builtin_ctzll(mask)); }
inline size_t trailing_ones(uint64_t mask) { return mask == ~uint64_t{0} ? 64 : lowest_bit(~mask); }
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

// Copies literal words 16 at a time from word i on, while they are literals
// and fit below the limit; returns where it stopped. Used after a window
// without stops, which is most likely noise, where this test is cheaper
// than the window's. Out of line, so that it costs the window loop nothing.
template <class B>
[[gnu::noinline]] size_t copy_noise(const uint8_t* source, size_t words, uint8_t* dest, size_t limit,
                                    uint16_t rlewtag, size_t i, size_t& out_bytes) {
  size_t o = out_bytes;  // a local: stores through dest could alias out_bytes
  for (; i + 17 <= words && o + 32 < limit && B::literals16(source + 2 * i, rlewtag); i += 16, o += 32)
    std::memcpy(dest + o, source + 2 * i, 32);
  out_bytes = o;
  return i;
}

// Output bytes a window can need at most: a tag token per word.
template <class B>
constexpr size_t window_output = 6 * B::window;

// Room the word-by-word loop needs after the windows: its first two
// elements, which overwrite the spare words the windows may leave.
constexpr size_t tail_room = 12;

// Writes one element that starts with value, count words long (1 for a
// literal or a tag), as three words and without a branch on its kind. For a
// literal the last two words are spare: the next element, written from the
// word after the literal, overwrites them, so only the four bytes after the
// stream so far may ever hold them.
inline size_t put_element(uint8_t* dest, size_t o, uint16_t value, size_t count, size_t is_tag,
                          uint16_t rlewtag) {
  // Masks and arithmetic instead of conditions, so that the compiler makes
  // no branches of them.
  const size_t token = static_cast<size_t>(count > 1) | is_tag;
  const auto token_mask = static_cast<uint16_t>(0 - token);
  putword(dest + o, static_cast<uint16_t>(value ^ ((value ^ rlewtag) & token_mask)));
  putword(dest + o + 2, static_cast<uint16_t>(count));
  putword(dest + o + 4, value);
  return o + 2 + 4 * token;
}

// The compressor goes through the input 64 (or 32) words at a time. The
// masks of a window give the first word of every element at once: a
// literal word, a tag, the first word of a run of three or more (a pair is
// two literals); the walk over them only clears one bit per element. Each
// element is written when the next one starts, so a run simply goes on into
// the next window. Windows that a run covers whole are skipped by following
// the run to its end; a window of literals only is copied, and so is the
// noise after it. Every decision near the limit, and the last words, are
// left to the word-by-word loop, which starts at the element not yet
// written.
template <class B>
bool compress(const uint8_t* source, uint8_t* dest, uint16_t length, uint16_t rlewtag, uint16_t* newlength) {
  constexpr size_t W = B::window;
  constexpr uint64_t all = W == 64 ? ~uint64_t{0} : (uint64_t{1} << W) - 1;
  *newlength = 0;
  if (length % 2 != 0) return false;
  const size_t words = length / 2;
  size_t i = 0;        // first word of the window
  size_t o = 0;        // bytes written
  size_t pending = 0;  // first word of the element not yet written
  uint16_t pending_value = 0;
  size_t pending_tag = 0;
  bool fresh = true;  // no element is pending: one starts at word i
  // Of the window before: its last word equals the next one (and is not the
  // tag); its last word starts a run.
  uint64_t carry_same = 0, carry_run_first = 0;
  // Two words or more stay for the word-by-word loop, so that it writes at
  // least four bytes.
  // The masks of the next window are made before the walk over this one,
  // whose end the branch predictor rarely guesses: they are ready then.
  const auto masks_at = [&](size_t at) {
    return at + W + 1 <= words ? B::window_masks(source + 2 * at, rlewtag) : window_masks_t{0, 0};
  };
  window_masks_t w = masks_at(0);
  while (i + W + 2 <= words && o + window_output<B> + tail_room < length) {
    const uint8_t* const in = source + 2 * i;
    const window_masks_t next = masks_at(i + W);
    if (carry_same == 0 && carry_run_first == 0 && (w.same | w.tags) == 0) {  // literals only: most likely noise
      if (!fresh) o = put_element(dest, o, pending_value, i - pending, pending_tag, rlewtag);
      std::memcpy(dest + o, in, 2 * W);
      o += 2 * W;
      i = copy_noise<B>(source, words, dest, length, rlewtag, i + W, o);
      pending = i;
      fresh = true;
      w = masks_at(i);
      continue;
    }
    // Tags never join a run. A word starts an element unless it goes on a
    // run from the word before; the second word of a pair starts one too.
    const uint64_t same = w.same & ~w.tags;
    const uint64_t prev_same = (same << 1) | carry_same;
    const uint64_t run_first = same & ~prev_same;
    const uint64_t pair_second = ((run_first << 1) | carry_run_first) & ~same;
    uint64_t starts = (~prev_same | pair_second) & all;
    if (fresh) {
      pending = i;
      pending_value = getword(in);
      pending_tag = w.tags & 1;
      starts &= ~uint64_t{1};
      fresh = false;
    }
    if (starts == 0 && ((same >> (W - 1)) & 1) != 0) {
      // The pending run covers the window and goes on.
      const size_t end = run_end<B>(source, i + W + 1, words, pending_value);
      o = static_cast<size_t>(put_run(dest + o, end - pending, pending_value, rlewtag) - dest);
      i = pending = end;
      fresh = true;
      carry_same = carry_run_first = 0;
      w = masks_at(i);
      continue;
    }
    while (starts != 0) {
      const size_t k = lowest_bit(starts);
      starts &= starts - 1;
      o = put_element(dest, o, pending_value, i + k - pending, pending_tag, rlewtag);
      pending = i + k;
      pending_value = getword(in + 2 * k);
      pending_tag = (w.tags >> k) & 1;
    }
    carry_same = (same >> (W - 1)) & 1;
    carry_run_first = (run_first >> (W - 1)) & 1;
    i += W;
    w = next;
  }
  uint8_t* const out =
      rle_compress_words(source + 2 * pending, source + length, dest, dest + o, length, rlewtag);
  if (out == nullptr) return false;
  *newlength = static_cast<uint16_t>(out - dest);
  return true;
}

// Returned for a stream of odd length or with its last token cut off; larger
// than any u_length.
constexpr uint32_t incomplete_stream = 0xFFFFFFFF;

// Bytes the stream expands to, skipping 16 literal words at a time.
template <class B>
uint32_t scan_size(const uint8_t* source, uint16_t c_length, uint16_t rlewtag) {
  if (c_length % 2 != 0) return incomplete_stream;
  const uint8_t* const end = source + c_length;
  uint32_t total = 0;
  for (const uint8_t* p = source; p < end;) {
    if (end - p >= 32) {
      const uint32_t tags = B::tags16(p, rlewtag);
      if (tags == 0) {
        total += 32;
        p += 32;
        continue;
      }
      const size_t bytes = 2 * first_word16(tags);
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

// Writes count copies of value at out (they fit before out_end). Where there
// is room before out_end it stores whole blocks past the run; the output
// that follows overwrites them.
template <class B>
void fill_run(uint8_t* out, const uint8_t* out_end, size_t count, uint16_t value) {
  const size_t bytes = 2 * count;
  const auto room = static_cast<size_t>(out_end - out);
  if (bytes <= 64 && room >= 64) {  // most runs: two stores, no loop
    B::fill32(out, value);
    B::fill32(out + 32, value);
  } else if (room >= ((bytes + 31) & ~size_t{31})) {
    for (size_t b = 0; b < bytes; b += 32) B::fill32(out + b, value);
  } else if (bytes >= 32) {
    for (size_t b = 0; b + 32 <= bytes; b += 32) B::fill32(out + b, value);
    B::fill32(out + bytes - 32, value);
  } else if (bytes >= 16) {
    B::fill16(out, value);
    B::fill16(out + bytes - 16, value);
  } else {
    for (size_t b = 0; b < bytes; b += 2) putword(out + b, value);
  }
}

// Expands while checking that every element fits; fails on the first one
// that does not, or when the stream ends early or is cut off.
template <class B>
bool expand_one_pass(const uint8_t* source, uint8_t* dest, uint16_t c_length, uint16_t u_length,
                     uint16_t rlewtag) {
  if (c_length % 2 != 0) return false;
  const uint8_t* const end = source + c_length;
  uint8_t* const out_end = dest + u_length;
  uint8_t* out = dest;
  for (const uint8_t* p = source; p < end;) {
    const auto room = static_cast<size_t>(out_end - out);
    if (end - p >= 32) {
      const uint32_t tags = B::tags16(p, rlewtag);
      if (tags == 0) {  // sixteen literals
        if (room < 32) return false;
        std::memcpy(out, p, 32);
        out += 32;
        p += 32;
        continue;
      }
      const size_t bytes = 2 * first_word16(tags);
      if (room < bytes) return false;
      if (room >= 32) {
        std::memcpy(out, p, 32);  // the bytes past the literals get overwritten
      } else {
        std::memcpy(out, p, bytes);
      }
      out += bytes;
      p += bytes;
    } else if (const uint16_t value = getword(p); value != rlewtag) {
      if (room < 2) return false;
      putword(out, value);
      out += 2;
      p += 2;
      continue;
    }
    if (end - p < 6) return false;
    const size_t count = getword(p + 2);
    if (static_cast<size_t>(out_end - out) < 2 * count) return false;
    fill_run<B>(out, out_end, count, getword(p + 4));
    out += 2 * count;
    p += 6;
  }
  return out == out_end;
}

// The size check first, so that nothing is written for a stream that fails.
template <class B>
bool expand(const uint8_t* source, uint8_t* dest, uint16_t c_length, uint16_t u_length, uint16_t rlewtag) {
  if (scan_size<B>(source, c_length, rlewtag) != u_length) return false;
  return expand_one_pass<B>(source, dest, c_length, u_length, rlewtag);
}

// Whether the count words at raw (all before raw_end) equal value.
template <class B>
bool run_matches(const uint8_t* raw, const uint8_t* raw_end, size_t count, uint16_t value) {
  const size_t bytes = 2 * count;
  if (count <= 32 && raw_end - raw >= 64) {  // most runs: two blocks, no loop
    const uint32_t first = B::differ16(raw, value) & low_words(count);
    const uint32_t second = B::differ16(raw + 32, value) & low_words(count > 16 ? count - 16 : 0);
    return (first | second) == 0;
  }
  if (count <= 16 && raw_end - raw >= 32) return (B::differ16(raw, value) & low_words(count)) == 0;
  size_t b = 0;
  for (; b + 2 * B::window <= bytes; b += 2 * B::window)
    if (B::differ(raw + b, value) != 0) return false;
  for (; b + 32 <= bytes; b += 32)
    if (B::differ16(raw + b, value) != 0) return false;
  if (b == bytes) return true;
  if (bytes >= 32) return B::differ16(raw + bytes - 32, value) == 0;
  for (; b < bytes; b += 2)
    if (getword(raw + b) != value) return false;
  return true;
}

// Walks the stream against the raw plane: the verdict of expanding it and
// comparing, without the expansion.
template <class B>
bool verify(const uint8_t* source, uint16_t c_length, const uint8_t* raw, uint16_t u_length, uint16_t rlewtag) {
  if (c_length % 2 != 0) return false;
  const uint8_t* const end = source + c_length;
  const uint8_t* const raw_end = raw + u_length;
  const uint8_t* r = raw;
  const uint8_t* p = source;
  // Far from both ends, each step takes up to 16 literal words and the
  // token after them, if one follows, with one compare for each and no
  // branch on what the step holds; differences are gathered and looked at
  // once. Only a run longer than a window takes a branch of its own.
  constexpr size_t W = B::window;
  uint64_t differs = 0;
  while (end - p >= 38 && static_cast<size_t>(raw_end - r) >= 32 + 2 * W) {
    const uint32_t tags = B::tags16(p, rlewtag);
    const size_t n = tags != 0 ? first_word16(tags) : 16;  // literal words
    differs |= B::unequal16(p, r) & low_words(n);
    p += 2 * n;
    r += 2 * n;
    const size_t token = n < 16;
    const size_t count = getword(p + 2) & (0 - token);  // no token: 0
    const uint16_t value = getword(p + 4);
    if (count > W) {
      if (static_cast<size_t>(raw_end - r) < 2 * count || !run_matches<B>(r, raw_end, count, value)) return false;
    } else if (token != 0) {  // seldom false but in noise
      differs |= B::differ(r, value) & low_bits(count);
    }
    p += 6 * token;
    r += 2 * count;
  }
  if (differs != 0) return false;
  while (p < end) {
    const auto room = static_cast<size_t>(raw_end - r);
    if (end - p >= 32) {
      const uint32_t tags = B::tags16(p, rlewtag);
      if (tags == 0) {
        if (room < 32 || B::unequal16(p, r) != 0) return false;
        p += 32;
        r += 32;
        continue;
      }
      const size_t n = first_word16(tags);
      if (room < 2 * n) return false;
      if (room >= 32 ? (B::unequal16(p, r) & low_words(n)) != 0 : std::memcmp(p, r, 2 * n) != 0) return false;
      p += 2 * n;
      r += 2 * n;
    } else if (const uint16_t value = getword(p); value != rlewtag) {
      if (room < 2 || getword(r) != value) return false;
      p += 2;
      r += 2;
      continue;
    }
    if (end - p < 6) return false;
    const size_t count = getword(p + 2);
    if (static_cast<size_t>(raw_end - r) < 2 * count) return false;
    if (!run_matches<B>(r, raw_end, count, getword(p + 4))) return false;
    r += 2 * count;
    p += 6;
  }
  return r == raw_end;
}

template <class B>
constexpr rle_variant make_variant(const char* name) {
  return {name, compress<B>, expand<B>, expand_one_pass<B>, verify<B>};
}

}  // namespace
