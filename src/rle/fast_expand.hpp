// The fast expanders (checked, and one pass) and the verification that
// compares a stream with a raw plane without expanding it, written once
// over a set of block helpers (blocks.hpp). They give the results of the
// word-by-word expander in rle.cpp; the checked one writes the same bytes,
// the one-pass one on failure only bytes within u_length. Internal linkage
// on purpose (see words.hpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "rle/blocks.hpp"
#include "rle/fast_bits.hpp"
#include "rle/words.hpp"

namespace mavpack {

namespace {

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

}  // namespace

}  // namespace mavpack
