// A map as import takes it, end to end: what the file system says refuses
// a map unread, a map of the size Tiled writes imports in little memory,
// and a map made from another slot than -l names goes in with a warning.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "import_fixture.hpp"
#include "run_tool.hpp"

using namespace mavpack;

namespace {

using json = nlohmann::json;

struct MapInput : ::testing::Test {
  scratch_dir dir;
  void SetUp() override {
    write_file(dir.file("E1.MVL"), build_file(round_trip_fixture(levelgen::plane_kind::map, 0xABCD, true)));
    const run_result r = run_mvlmap({"export", "E1.MVL", "-l", "2", "-o", "m.tmj"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
  }
};

TEST_F(MapInput, ImportOfAMapOfTiledsSizeStaysUnder64MB) {
  // The same map laid out one value a line, indented: the size of the
  // loosest JSON Tiled writes for 128 × 128 cells.
  {
    std::ofstream out(dir.file("wide.tmj"), std::ios::binary | std::ios::trunc);
    out << load_json(dir.file("m.tmj")).dump(3);
  }
  struct stat st {};
  ASSERT_EQ(::stat(dir.file("wide.tmj").c_str(), &st), 0);
  EXPECT_GT(st.st_size, 700 * 1000);
  EXPECT_LT(st.st_size, 1000 * 1000);
  const run_result r =
      run_tool(MAXRSS_BIN, {dir.file("rss"), MVLMAP_BIN, "import", "E1.MVL", "-l", "2", "wide.tmj"}, dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  std::ifstream in(dir.file("rss"));
  long kib = 0;
  ASSERT_TRUE(in >> kib);
  std::printf("peak resident size of the import: %ld KiB for a map of %lld bytes\n", kib,
              static_cast<long long>(st.st_size));
#if !defined(__SANITIZE_ADDRESS__)
  EXPECT_LT(kib, 64 * 1000);
#endif
}

TEST_F(MapInput, RefusesAMapThatIsNoRegularFileAtOnce) {
  ASSERT_EQ(::symlink("/dev/zero", dir.file("zero.tmj").c_str()), 0);
  ASSERT_EQ(::mkfifo(dir.file("pipe.tmx").c_str(), 0600), 0);
  const bytes before = read_file(dir.file("E1.MVL"));
  const std::pair<const char*, const char*> cases[] = {
      {"zero.tmj", "mvlmap: zero.tmj: is a character device, not a regular file\n"},
      {"pipe.tmx", "mvlmap: pipe.tmx: is a FIFO, not a regular file\n"},
  };
  for (const auto& [map, message] : cases) {
    const run_result r = run_mvlmap({"import", "E1.MVL", "-l", "2", map}, dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, message);
  }
  EXPECT_EQ(read_file(dir.file("E1.MVL")), before);
}

TEST_F(MapInput, AMapFromAnotherSlotGoesInWithAWarning) {
  const run_result other = run_mvlmap({"import", "E1.MVL", "-l", "3", "m.tmj"}, dir.path());
  EXPECT_EQ(other.status, 0) << other.err;
  EXPECT_EQ(other.err, "mvlmap: m.tmj: mavorn.slot is 2; imported into level 3 as -l says\n");
  const run_result same = run_mvlmap({"import", "E1.MVL", "-l", "2", "m.tmj"}, dir.path());
  EXPECT_EQ(same.status, 0) << same.err;
  EXPECT_EQ(same.err.find("mavorn.slot"), std::string::npos) << same.err;
  // Slot 3 was empty: it now holds the level.
  const run_result back = run_mvlmap({"export", "E1.MVL", "-l", "3", "-o", "back.tmj"}, dir.path());
  ASSERT_EQ(back.status, 0) << back.err;
  json a = load_json(dir.file("m.tmj")), b = load_json(dir.file("back.tmj"));
  EXPECT_EQ(a["layers"], b["layers"]);
}

}  // namespace
