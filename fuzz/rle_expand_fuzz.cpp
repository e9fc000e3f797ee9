// Expands arbitrary streams. Input: tag (2 bytes), mode, two more bytes for
// the expected size, then the stream. Every variant's checked and one-pass
// expanders must agree with the plain one and with an independent reading
// of the stream's size, and every verification with expand + compare.
#include "fuzz_common.hpp"
#include "rle/internal.hpp"

#include <cstddef>
#include <cstdint>

using namespace mavpack;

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
  fuzz::block out_plain(u_length, fill);
  const bool ok_plain =
      rle_plain::RLEW_Expand(src.data(), out_plain.data(), static_cast<std::uint16_t>(c_length), u_length, tag);
  FUZZ_CHECK(ok_plain == should);
  if (!should) FUZZ_CHECK(out_plain.all_from(0, fill));

  // Checked against what the stream expands to (or the untouched fill), and
  // against that with one byte changed, chosen by data[4].
  fuzz::block changed(out_plain.data(), u_length);
  if (u_length != 0) changed.data()[data[4] % u_length] ^= 0x10;

  for (const rle_variant& v : fuzz::codec_variants()) {
    fuzz::block out(u_length, fill), once(u_length, fill);
    FUZZ_CHECK(v.expand(src.data(), out.data(), static_cast<std::uint16_t>(c_length), u_length, tag) == should);
    FUZZ_CHECK(out.same_as(out_plain));
    // The exactly sized block makes ASan catch any store past u_length.
    FUZZ_CHECK(v.expand_one_pass(src.data(), once.data(), static_cast<std::uint16_t>(c_length), u_length, tag) ==
               should);
    if (should) FUZZ_CHECK(once.same_as(out_plain));
    FUZZ_CHECK(v.verify(src.data(), static_cast<std::uint16_t>(c_length), out_plain.data(), u_length, tag) ==
               should);
    FUZZ_CHECK(v.verify(src.data(), static_cast<std::uint16_t>(c_length), changed.data(), u_length, tag) ==
               (should && u_length == 0));
  }
  return 0;
}
