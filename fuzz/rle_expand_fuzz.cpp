// Expands arbitrary streams. Input: tag (2 bytes), mode, two more bytes for
// the expected size, then the stream. Fast and plain expanders must agree
// with each other and with an independent reading of the stream's size.
#include "fuzz_common.hpp"
#include "rle.hpp"

#include <cstddef>
#include <cstdint>

namespace {

constexpr std::uint8_t fill = 0x5A;

// Size the stream expands to; false when it is odd or its last token is cut
// off.
bool true_size(const std::uint8_t* s, std::size_t n, std::uint16_t tag, std::uint64_t& size) {
  size = 0;
  if (n % 2 != 0) return false;
  for (std::size_t k = 0; k < n;) {
    if (fuzz::word_at(s + k) != tag) {
      size += 2;
      k += 2;
    } else if (n - k < 6) {
      return false;
    } else {
      size += 2 * std::uint64_t{fuzz::word_at(s + k + 2)};
      k += 6;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 5) return 0;
  const std::uint8_t mode = data[2];
  const std::uint8_t* stream = data + 5;
  const std::size_t c_length = size - 5 > 0xFFFF ? 0xFFFF : size - 5;
  // Most random tags never occur; taking the stream's first word gives tokens.
  const std::uint16_t tag = (mode & 4) && c_length >= 2 ? fuzz::word_at(stream) : fuzz::word_at(data);

  std::uint64_t expected = 0;
  const bool whole = true_size(stream, c_length, tag, expected);
  std::uint32_t u = 0;
  switch (mode & 3) {
    case 0: u = static_cast<std::uint32_t>(expected); break;
    case 1: u = static_cast<std::uint32_t>(expected + static_cast<std::int8_t>(data[3])); break;
    default: u = fuzz::word_at(data + 3); break;
  }
  if (u > 0xFFFF) return 0;
  const auto u_length = static_cast<std::uint16_t>(u);
  const bool should = whole && expected == u;

  fuzz::block src(stream, c_length);
  fuzz::block out_fast(u_length, fill), out_plain(u_length, fill);
  const bool ok_fast = RLEW_Expand(src.data(), out_fast.data(), static_cast<std::uint16_t>(c_length), u_length, tag);
  const bool ok_plain =
      rle_plain::RLEW_Expand(src.data(), out_plain.data(), static_cast<std::uint16_t>(c_length), u_length, tag);

  FUZZ_CHECK(ok_fast == should);
  FUZZ_CHECK(ok_plain == should);
  FUZZ_CHECK(out_fast.same_as(out_plain));
  if (!should) FUZZ_CHECK(out_fast.all_from(0, fill));
  return 0;
}
