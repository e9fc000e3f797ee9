// Opening level files for reading and one level's planes as words.
#include <gtest/gtest.h>

#include "level_planes.hpp"
#include "pattern_fixture.hpp"
#include "mvlfiles.hpp"
#include "test_support.hpp"

namespace {

// Reads the expected word straight from the plane's bytes, low byte first, as a check on at() that
// does not use it. x and y must be 0 to 127: for x 3, y 9 the word is at byte 2 * (9 * 128 + 3) =
// 2310.
std::uint16_t word(const bytes& plane, int x, int y) {
  const std::size_t i = 2 * (static_cast<std::size_t>(y) * 128 + x);
  return static_cast<std::uint16_t>(plane[i] | plane[i + 1] << 8);
}

TEST(LevelPlanes, ReadsRawAndCompressedPlanesAsWords) {
  scratch_dir dir;
  fixture f;
  fixture_level l;
  l.slot = 4;
  l.tag = 0x5555FEED;  // only the low half is the stream's tag
  l.planes[0] = raw_plane(1);
  // Packed with 0xFEED, the low half of l.tag; with any other tag the plane would not expand.
  l.planes[1] = compress(raw_plane(2), 0xFEED);
  l.planes[2] = compress(zero_plane(), 0xFEED);
  f.levels.push_back(l);
  write_file(dir.file("a.mvl"), build_file(f));

  level_file file;
  std::string err;
  ASSERT_TRUE(open_level_file(dir.file("a.mvl"), &file, &err)) << err;
  const level_planes lp = read_level_planes(file, 4);
  ASSERT_TRUE(lp.all_ok());
  const bytes expect[3] = {raw_plane(1), raw_plane(2), zero_plane()};
  for (int p = 0; p < 3; ++p) {
    // Checked before at() is called, so that a plane of the wrong size ends the test here.
    ASSERT_EQ(lp.planes[p].words.size(), plane_words);
    // Takes in the corners and some cells inside, down to the last word, 127 * 128 + 127 = 16383.
    for (int y : {0, 1, 77, 127})
      for (int x : {0, 5, 127}) EXPECT_EQ(lp.planes[p].at(x, y), word(expect[p], x, y)) << p;
  }
}

TEST(LevelPlanes, EachPlaneFailsOnItsOwn) {
  scratch_dir dir;
  fixture f;
  fixture_level l;
  l.slot = 0;
  // l.tag keeps its default, which the message expected below shows as abcd, so this stream of
  // 0x1111 cannot expand.
  l.planes[0] = compress(raw_plane(3), 0x1111);  // compressed with another tag
  l.planes[1] = raw_plane(4);
  l.planes[2] = raw_plane(5);
  fixture_level odd;
  odd.slot = 1;
  odd.planes[0] = raw_plane(6);
  odd.planes[1] = raw_plane(7);
  odd.planes[2] = bytes{1, 2, 3, 4};
  odd.force[2] = true;
  // The start is a proper one, which leaves the odd length as the fault to be named.
  odd.start[2] = header_size;
  odd.length[2] = 3;
  f.levels = {l, odd};
  bytes content = build_file(f);
  // Level 0's last plane runs one word past the end of the file.
  put32(content, planestart_at(0, 2), static_cast<std::uint32_t>(content.size()) - raw_plane_size + 2);
  write_file(dir.file("b.mvl"), content);

  level_file file;
  std::string err;
  ASSERT_TRUE(open_level_file(dir.file("b.mvl"), &file, &err)) << err;
  level_planes lp = read_level_planes(file, 0);
  EXPECT_FALSE(lp.planes[0].ok);
  EXPECT_EQ(lp.planes[0].problem, "does not expand to 32768 bytes with tag abcd");
  // A plane that fails has no words, so callers must look at ok before using at().
  EXPECT_TRUE(lp.planes[0].words.empty());
  EXPECT_TRUE(lp.planes[1].ok);
  EXPECT_EQ(lp.planes[1].at(3, 9), word(raw_plane(4), 3, 9));
  // Its start plus 32768 comes to the file's size plus 2. The good plane between two failing ones
  // shows that reading goes on after a failure.
  EXPECT_FALSE(lp.planes[2].ok);
  EXPECT_EQ(lp.planes[2].problem, "extends past EOF");
  EXPECT_FALSE(lp.all_ok());

  lp = read_level_planes(file, 1);
  EXPECT_TRUE(lp.planes[0].ok);
  EXPECT_TRUE(lp.planes[1].ok);
  EXPECT_EQ(lp.planes[2].problem, "has odd length");
}

TEST(LevelPlanes, OpeningRefusesWhatIsNoLevelFile) {
  scratch_dir dir;
  fixture good;
  bytes wrong_version = build_file(good);
  // 0x102 is 258, one more than the version that is accepted.
  put32(wrong_version, mvl_field::version, 0x102);
  bytes wrong_sig = build_file(good);
  // The signature is case-sensitive: a small v is enough to be refused.
  wrong_sig[1] = 'v';
  const struct {
    const char* name;
    bytes content;
    // Follows the path in the error, which has to match in full. The "short" case ends after six
    // bytes, inside the version field, while the test below opens a file of eight.
    const char* message;
  } cases[] = {
      {"empty", {}, ": not a level file (no header of version 257)"},
      {"short", bytes_of("MVL1\x01\x01"), ": not a level file (no header of version 257)"},
      {"version", wrong_version, ": not a level file (no header of version 257)"},
      {"sig", wrong_sig, ": not a level file (signature does not begin with \"MV\")"},
  };
  for (const auto& c : cases) {
    write_file(dir.file(c.name), c.content);
    level_file file;
    std::string err;
    EXPECT_FALSE(open_level_file(dir.file(c.name), &file, &err)) << c.name;
    EXPECT_EQ(err, dir.file(c.name) + c.message);
  }
  level_file file;
  std::string err;
  EXPECT_FALSE(open_level_file(dir.file("missing"), &file, &err));
  EXPECT_EQ(err, dir.file("missing") + ": cannot open: No such file or directory");
  // A directory exists, so it gets a message of its own instead of the one for a missing file.
  EXPECT_FALSE(open_level_file(dir.path(), &file, &err));
  EXPECT_EQ(err, dir.path() + ": is a directory");
}

TEST(LevelPlanes, TruncatedHeaderStillOpensAndItsPlanesFail) {
  // Eight bytes: every record reads past the end, so every slot looks used
  // and every plane lies beyond the file.
  scratch_dir dir;
  // The explicit length keeps the two NULs at the end, which belong to the version; without it the
  // string would stop at six bytes.
  write_file(dir.file("t"), bytes_of(std::string("MVL1\x01\x01\0\0", 8)));
  level_file file;
  std::string err;
  ASSERT_TRUE(open_level_file(dir.file("t"), &file, &err)) << err;
  EXPECT_EQ(file.size(), 8u);
  const level_planes lp = read_level_planes(file, 99);
  for (const auto& p : lp.planes) {
    EXPECT_FALSE(p.ok);
    // These planes also lie past the end, but a plane carries one problem, and the odd start is
    // the one reported.
    EXPECT_EQ(p.problem, "has odd start address");
  }
}

}  // namespace
