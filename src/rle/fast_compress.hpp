// The fast compressor, written once over a set of block helpers
// (blocks.hpp). It gives the same result as the word-by-word loop in
// rle.cpp and writes the same bytes into dest, also when it fails.
// Internal linkage on purpose (see words.hpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "rle/blocks.hpp"
#include "rle/fast_bits.hpp"
#include "rle/variants.hpp"
#include "rle/words.hpp"

namespace mavpack {

namespace {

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
inline size_t put_element(uint8_t* dest, size_t o, uint16_t value, size_t count, size_t is_tag, uint16_t rlewtag) {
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
  uint8_t* const out = rle_compress_words(source + 2 * pending, source + length, dest, dest + o, length, rlewtag);
  if (out == nullptr) return false;
  *newlength = static_cast<uint16_t>(out - dest);
  return true;
}

}  // namespace

}  // namespace mavpack
