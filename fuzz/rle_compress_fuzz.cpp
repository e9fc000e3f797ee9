// Compresses arbitrary inputs. Input: tag (2 bytes), mode, then either the
// data itself or a description of runs that builds a plane. Checks every
// variant against plain, the round trip through every expander and
// verification, that the stream is canonical, and that a failure means the
// canonical stream would not be shorter than the input.
#include "fuzz_common.hpp"
#include "rle/internal.hpp"

#include <cstddef>
#include <cstdint>
#include <vector>

using namespace mavpack;

namespace {

constexpr std::size_t plane_words = 16384;
constexpr std::uint8_t fill = 0xC3;

// Bytes of the canonical stream for the words of `in`.
std::size_t canonical_length(const std::vector<std::uint16_t>& in, std::uint16_t tag) {
  std::size_t bytes = 0;
  for (std::size_t k = 0; k < in.size();) {
    std::size_t e = k + 1;
    while (e < in.size() && in[e] == in[k]) ++e;
    const std::size_t run = e - k;
    bytes += in[k] == tag ? 6 * run : run > 2 ? 6 : 2 * run;
    k = e;
  }
  return bytes;
}

// Parses the stream element by element and checks the canonical form: a
// token stands for the tag once, or for a run of three or more other words;
// equal neighbours that belong together are one element, except a pair of
// literals, which stays two.
bool canonical(const std::uint8_t* s, std::size_t n, std::uint16_t tag) {
  if (n % 2 != 0) return false;
  std::uint32_t prev_value = 0x10000;  // no previous element
  bool prev_literal = false;
  bool prev_pair = false;  // the previous element ends a pair of literals
  for (std::size_t k = 0; k < n;) {
    const std::uint16_t w = fuzz::word_at(s + k);
    if (w != tag) {
      if (w == prev_value && (!prev_literal || prev_pair)) return false;
      prev_pair = w == prev_value;
      prev_value = w;
      prev_literal = true;
      k += 2;
      continue;
    }
    if (n - k < 6) return false;
    const std::uint16_t count = fuzz::word_at(s + k + 2), value = fuzz::word_at(s + k + 4);
    if (value == tag ? count != 1 : count < 3) return false;
    if (value != tag && value == prev_value) return false;
    prev_value = value == tag ? 0x10000 : value;
    prev_literal = prev_pair = false;
    k += 6;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const std::uint8_t mode = data[2];
  const std::uint8_t* rest = data + 3;
  const std::size_t rest_size = size - 3;

  std::vector<std::uint8_t> input;
  if (mode & 1) {
    // Runs: each 3 bytes give a value and a length of 1 to 64 words, up to a
    // whole plane.
    for (std::size_t k = 0; k + 3 <= rest_size && input.size() < 2 * plane_words; k += 3)
      for (int r = (rest[k + 2] & 63) + 1; r > 0 && input.size() < 2 * plane_words; --r) {
        input.push_back(rest[k]);
        input.push_back(rest[k + 1]);
      }
  } else {
    input.assign(rest, rest + (rest_size > 0xFFFF ? 0xFFFF : rest_size));
  }
  const std::uint16_t tag = (mode & 2) && input.size() >= 2 ? fuzz::word_at(input.data()) : fuzz::word_at(data);
  const auto length = static_cast<std::uint16_t>(input.size());

  fuzz::block src(input.data(), input.size());
  fuzz::block out_plain(length, fill);
  std::uint16_t len_plain = 0xFFFF;
  const bool ok_plain = rle_plain::RLEW_Compress(src.data(), out_plain.data(), length, tag, &len_plain);
  for (const rle_variant& v : fuzz::codec_variants()) {
    fuzz::block out(length, fill);
    std::uint16_t len = 0xFFFF;
    FUZZ_CHECK(v.compress(src.data(), out.data(), length, tag, &len) == ok_plain);
    FUZZ_CHECK(len == len_plain);
    FUZZ_CHECK(out.same_as(out_plain));  // the same bytes written, whatever the result
  }
  std::vector<std::uint16_t> words;
  for (std::size_t k = 0; k + 1 < input.size(); k += 2) words.push_back(fuzz::word_at(input.data() + k));
  const std::size_t expected = canonical_length(words, tag);

  if (!ok_plain) {
    FUZZ_CHECK(len_plain == 0);
    FUZZ_CHECK(length % 2 != 0 || expected >= length);
    return 0;
  }
  FUZZ_CHECK(length % 2 == 0);
  FUZZ_CHECK(len_plain < length || length == 0);
  FUZZ_CHECK(len_plain == expected);
  FUZZ_CHECK(canonical(out_plain.data(), len_plain, tag));
  FUZZ_CHECK(out_plain.all_from(len_plain, fill));

  fuzz::block stream(out_plain.data(), len_plain);
  fuzz::block back_plain(length);
  FUZZ_CHECK(rle_plain::RLEW_Expand(stream.data(), back_plain.data(), len_plain, length, tag));
  FUZZ_CHECK(back_plain.same_as(src));
  // A raw plane one bit off, chosen by the tag's bytes.
  fuzz::block changed(src.data(), length);
  if (length != 0) changed.data()[(data[0] | data[1] << 8) % length] ^= 0x01;
  for (const rle_variant& v : fuzz::codec_variants()) {
    fuzz::block back(length), once(length);
    FUZZ_CHECK(v.expand(stream.data(), back.data(), len_plain, length, tag));
    FUZZ_CHECK(back.same_as(src));
    FUZZ_CHECK(v.expand_one_pass(stream.data(), once.data(), len_plain, length, tag));
    FUZZ_CHECK(once.same_as(src));
    FUZZ_CHECK(v.verify(stream.data(), len_plain, src.data(), length, tag));
    FUZZ_CHECK(v.verify(stream.data(), len_plain, changed.data(), length, tag) == (length == 0));
  }
  return 0;
}
