// The check every freshly compressed plane passes before it is kept: its
// verdict, and which step failed when it does not hold.
#include <gtest/gtest.h>

#include <vector>

#include "level_write.hpp"
#include "rle/internal.hpp"
#include "test_support.hpp"

using namespace mavpack;

namespace {

constexpr std::uint16_t tag = 0xABCD;

TEST(PlaneVerify, TellsAStreamThatDoesNotExpandFromOneThatExpandsToOtherWords) {
  const bytes raw = raw_plane(3);
  bytes stream(raw.size());
  std::uint16_t n = 0;
  ASSERT_TRUE(RLEW_Compress(raw.data(), stream.data(), static_cast<std::uint16_t>(raw.size()), tag, &n));
  stream.resize(n);

  bytes other = raw;
  other[100] ^= 1;  // the same stream against a plane one bit away

  bytes cut = stream;
  cut.resize(n - 2);  // no longer expands to a whole plane

  struct row {
    const char* what;
    const bytes& stream;
    const bytes& raw;
    verify_result expected;
  };
  const row rows[] = {
      {"the plane's own stream", stream, raw, verify_result::ok},
      {"a stream of other words", stream, other, verify_result::compare_failed},
      {"a stream cut short", cut, raw, verify_result::expand_failed},
  };
  for (const row& r : rows) {
    std::vector<std::uint8_t> vbuff(0x8000);
    EXPECT_EQ(check_compressed_plane(r.stream.data(), static_cast<std::uint16_t>(r.stream.size()), r.raw.data(),
                                     tag, vbuff.data()),
              r.expected)
        << r.what;
  }
}

}  // namespace
