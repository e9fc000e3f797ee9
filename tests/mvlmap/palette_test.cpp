// The built-in colours and palette files.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <tuple>

#include "pictures/palette.hpp"
#include "test_support.hpp"

using namespace mavpack;
using namespace mvlmap;

namespace {

// Sum of the three channel differences, from 0 to 765. The channels become int before they are
// subtracted, so a negative difference does not wrap: 0x14141c to 0x4664aa gives 50 + 80 + 142 =
// 272.
int distance(rgb a, rgb b) { return std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b); }

int brightest(rgb c) { return std::max({c.r, c.g, c.b}); }

TEST(BuiltinColour, ZeroIsDarkAndEveryOtherValueIsBright) {
  EXPECT_LT(brightest(builtin_colour(0)), 0x30);
  // The counter is wider than 16 bits, as a std::uint16_t would wrap from 0xFFFF to 0 and the loop
  // would not end. ASSERT stops at the first bad value instead of printing thousands.
  for (unsigned v = 1; v <= 0xFFFF; ++v) {
    ASSERT_GE(brightest(builtin_colour(static_cast<std::uint16_t>(v))), 150) << v;
  }
}

TEST(BuiltinColour, NeighbouringValuesAreFarApart) {
  // The values a map uses most are small and close together, and values a
  // byte apart (0x0101 beside 0x0001) are just as likely.
  for (unsigned v = 1; v < 0xFFFF; ++v) {
    const rgb c = builtin_colour(static_cast<std::uint16_t>(v));
    ASSERT_GE(distance(c, builtin_colour(static_cast<std::uint16_t>(v + 1))), 60) << v;
    // Without this bound the cast would wrap: 0xFF00 + 256 becomes 0, and a colour would be
    // compared with the dark one. The last pair compared is 0xFEFF and 0xFFFF.
    if (v + 256 <= 0xFFFF) {
      ASSERT_GE(distance(c, builtin_colour(static_cast<std::uint16_t>(v + 256))), 30) << v;
    }
  }
  // The set keeps equal colours once, so 256 entries at the end prove that no two of the values 0
  // to 255 share a colour.
  std::set<std::tuple<int, int, int>> small;
  for (unsigned v = 0; v < 256; ++v) {
    const rgb c = builtin_colour(static_cast<std::uint16_t>(v));
    small.insert({c.r, c.g, c.b});
  }
  EXPECT_EQ(small.size(), 256u);
}

TEST(BuiltinColour, IsStable) {
  // Pictures made by one build must match those of the next.
  EXPECT_EQ(builtin_colour(0), (rgb{0x14, 0x14, 0x1c}));
  EXPECT_EQ(builtin_colour(1), (rgb{0x46, 0x64, 0xaa}));
  // A palette with no entries must answer with the built-in colour for whatever value it is asked.
  palette none;
  for (unsigned v : {0u, 1u, 7u, 0x1234u, 0xFFFFu})
    EXPECT_EQ(none.colour(static_cast<std::uint16_t>(v)), builtin_colour(static_cast<std::uint16_t>(v)));
}

TEST(Palette, ReadsEntriesLabelsAndComments) {
  palette pal;
  std::string err;
  ASSERT_TRUE(
      parse_palette("# walls\n"
                    "\n"
                    "1 #ff0000 grey stone wall  \n"
                    "  0x2A #00fF10\r\n"
                    "65535\t#010203\tlast\n",
                    "p.txt", &pal, &err))
      << err;
  EXPECT_EQ(pal.colour(1), (rgb{0xff, 0, 0}));
  // ASSERT, not EXPECT, because the next line dereferences the pointer.
  ASSERT_NE(pal.label(1), nullptr);
  EXPECT_EQ(*pal.label(1), "grey stone wall");
  EXPECT_EQ(pal.colour(42), (rgb{0, 0xff, 0x10}));
  EXPECT_EQ(pal.label(42), nullptr);
  EXPECT_EQ(pal.colour(65535), (rgb{1, 2, 3}));
  EXPECT_EQ(*pal.label(65535), "last");
  // Values the file does not name keep their built-in colour.
  EXPECT_EQ(pal.colour(2), builtin_colour(2));
  EXPECT_EQ(pal.label(2), nullptr);
}

TEST(Palette, BadLineNamesFileAndLineAndChangesNothing) {
  struct bad_case {
    const char* text;
    const char* message;
  };
  const bad_case cases[] = {
      {"1 #000000\nwall #ffffff\n", "p.txt:2: value is not a number from 0 to 65535"},
      {"65536 #ffffff\n", "p.txt:1: value is not a number from 0 to 65535"},
      {"0x #ffffff\n", "p.txt:1: value is not a number from 0 to 65535"},
      {"-1 #ffffff\n", "p.txt:1: value is not a number from 0 to 65535"},
      {"\n\n3 ffffff\n", "p.txt:3: colour is not #RRGGBB"},
      {"3 #fffff\n", "p.txt:1: colour is not #RRGGBB"},
      {"3 #ffgfff\n", "p.txt:1: colour is not #RRGGBB"},
      {"3\n", "p.txt:1: colour is not #RRGGBB"},
      {"3 #ffffff\n0x3 #000000\n", "p.txt:2: value listed twice"},
  };
  for (const auto& c : cases) {
    palette pal;
    std::string err;
    EXPECT_FALSE(parse_palette(c.text, "p.txt", &pal, &err)) << c.text;
    // Only the start is compared, so the parser may add details after the message.
    EXPECT_EQ(err.substr(0, std::string(c.message).size()), c.message) << c.text;
    // The last case sets 3 to white before its second line fails, so this catches a parser that
    // fills the palette as it reads.
    EXPECT_EQ(pal.colour(3), builtin_colour(3)) << c.text;
  }
}

TEST(Palette, LoadReadsAFileAndReportsAMissingOne) {
  scratch_dir dir;
  write_file(dir.file("pal"), bytes_of("7 #102030 door\n"));
  palette pal;
  std::string err;
  ASSERT_TRUE(load_palette(dir.file("pal"), &pal, &err)) << err;
  EXPECT_EQ(pal.colour(7), (rgb{0x10, 0x20, 0x30}));
  EXPECT_FALSE(load_palette(dir.file("none"), &pal, &err));
  EXPECT_NE(err.find(dir.file("none") + ": cannot open"), std::string::npos) << err;
  write_file(dir.file("bad"), bytes_of("7 #102030\nx\n"));
  EXPECT_FALSE(load_palette(dir.file("bad"), &pal, &err));
  // The 3 takes in ":2:", the line number with its two colons.
  EXPECT_EQ(err.substr(0, dir.file("bad").size() + 3), dir.file("bad") + ":2:");
}

}  // namespace
