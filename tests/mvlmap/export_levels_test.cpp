// Export of several levels at once: which -l forms choose which levels, the
// files a run leaves (one picture, a map a level, the world), the world's
// grid as the real Tiled draws it, the maps imported back byte for byte, and
// nothing of the run left on disk when a system call fails midway.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>

#include "fault_hook.hpp"
#include "import_fixture.hpp"
#include "pictures/png_image.hpp"
#include "run_tool.hpp"
#include "tiled/export_levels.hpp"
#include "tiled_fixture.hpp"

using namespace mavpack;
using namespace mvlmap;

namespace {

using json = nlohmann::json;
using levelgen::plane_kind;

// The fixture's used slots are 0, 2 and 4.
bytes fixture_file() { return build_file(round_trip_fixture(plane_kind::map, 0xABCD, true)); }

std::vector<std::string> files_for(const std::vector<int>& slots) {
  std::vector<std::string> names = {"E1-tiles.png", "E1.world"};
  for (int s : slots) names.push_back("E1-0" + std::to_string(s) + ".tmj");
  std::sort(names.begin(), names.end());
  return names;
}

TEST(ExportLevels, TheFormsOfLChooseTheLevels) {
  scratch_dir dir;
  write_file(dir.file("E1.MVL"), fixture_file());
  struct form {
    std::vector<std::string> l;
    std::vector<int> slots;
  } forms[] = {
      {{}, {0, 2, 4}},           {{"-l", "2,4"}, {2, 4}},   {{"-l", "0", "-l", "4"}, {0, 4}},
      {{"-l", "0-2"}, {}},  // slot 1 is empty
      {{"-l", "0-0,2"}, {0, 2}}, {{"-l", "4,0-0"}, {0, 4}},
  };
  int n = 0;
  for (const form& f : forms) {
    const std::string out = "out" + std::to_string(n++);
    SCOPED_TRACE(out);
    ASSERT_EQ(::mkdir(dir.file(out).c_str(), 0700), 0);
    std::vector<std::string> args = {"export", "E1.MVL", "-o", out};
    args.insert(args.end(), f.l.begin(), f.l.end());
    const run_result r = run_mvlmap(args, dir.path());
    if (f.slots.empty()) {
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.err, "mvlmap: E1.MVL: level 1: slot is empty\n");
      EXPECT_TRUE(list_dir(dir.file(out)).empty());
      continue;
    }
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(list_dir(dir.file(out)), files_for(f.slots));
    // Every map names the one shared picture.
    for (int s : f.slots) {
      const json m = load_json(dir.file(out + "/E1-0" + std::to_string(s) + ".tmj"));
      EXPECT_EQ(m["tilesets"][0]["image"], "E1-tiles.png");
    }
  }

  // One slot stays the single export; several need a directory.
  const run_result one = run_mvlmap({"export", "E1.MVL", "-l", "2", "-o", "out0"}, dir.path());
  EXPECT_EQ(one.status, 0) << one.err;
  EXPECT_TRUE(file_exists(dir.file("out0/E1-02-tiles.png")));
  struct refusal {
    std::vector<std::string> args;
    const char* err;
  } refusals[] = {
      {{"-l", "2,4"}, "mvlmap: -l: give exactly one level slot; several go into a directory, -o DIR\n"},
      {{"-l", "2,4", "-o", "x.tmj"},
       "mvlmap: -l: give exactly one level slot; several go into a directory, -o DIR\n"},
      {{}, "mvlmap: -l: give a level slot, or -o DIR to export every used level\n"},
      {{"-l", "2,x", "-o", "out0"}, "mvlmap: -l x: not a level slot from 0 to 99 or a range such as 0-9\n"},
  };
  for (const refusal& c : refusals) {
    std::vector<std::string> args = {"export", "E1.MVL"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const run_result r = run_mvlmap(args, dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.err);
  }
  EXPECT_FALSE(file_exists(dir.file("x.tmj")));
  EXPECT_FALSE(file_exists(dir.file("E1-02.tmj")));
}

TEST(ExportLevels, TheWorldLaysTheMapsOutInAGridInSlotOrder) {
  scratch_dir dir;
  write_file(dir.file("E1.MVL"), fixture_file());
  ASSERT_EQ(run_mvlmap({"export", "E1.MVL", "-o", "."}, dir.path()).status, 0);
  const json world = load_json(dir.file("E1.world"));
  EXPECT_EQ(world["type"], "world");
  // Two columns for three maps of 2048 pixels, 64 pixels apart.
  const json want = json::parse(R"([
      {"fileName": "E1-00.tmj", "x": 0, "y": 0, "width": 2048, "height": 2048},
      {"fileName": "E1-02.tmj", "x": 2112, "y": 0, "width": 2048, "height": 2048},
      {"fileName": "E1-04.tmj", "x": 0, "y": 2112, "width": 2048, "height": 2048}])");
  EXPECT_EQ(world["maps"], want);

  // Larger files: a grid about as wide as it is high.
  struct place_case {
    std::size_t k, count;
    int x, y;
  } places[] = {
      {0, 1, 0, 0},
      {1, 2, 2112, 0},
      {3, 4, 2112, 2112},
      {4, 5, 2112, 2112},
      {5, 5, 2 * 2112, 2112},
      {9, 10, 2112, 2 * 2112},
      {99, 100, 9 * 2112, 9 * 2112},
      {10, 100, 0, 2112},
  };
  for (const place_case& c : places) {
    const world_place at = world_place_of(c.k, c.count);
    EXPECT_EQ(at.x, c.x) << c.k << " of " << c.count;
    EXPECT_EQ(at.y, c.y) << c.k << " of " << c.count;
  }
}

// The run's files, under injected failures: every call of a clean run
// failing in turn leaves either the whole export or nothing of it.
TEST(ExportLevels, AFailureMidwayLeavesNoneOfTheRunsFiles) {
  scratch_dir dir;
  write_file(dir.file("E1.MVL"), fixture_file());
  ASSERT_EQ(::mkdir(dir.file("out").c_str(), 0700), 0);
  export_levels_request req;
  req.file = dir.file("E1.MVL");
  req.dir = dir.file("out");
  std::map<io_op, int> clean_calls;
  std::map<std::string, bytes> clean;
  {
    fault_plan counting;
    const export_levels_result r = export_levels(req);
    ASSERT_TRUE(r.ok()) << r.errors[0];
    clean_calls = counting.calls();
  }
  for (const std::string& name : list_dir(dir.file("out"))) {
    clean[name] = read_file(dir.file("out/" + name));
    ::unlink(dir.file("out/" + name).c_str());
  }
  ASSERT_EQ(clean.size(), 5u);
  int failures = 0;
  for (const planned_fault& fault : each_call(clean_calls)) {
    SCOPED_TRACE(describe(fault));
    export_levels_result r;
    {
      fault_plan failing({fault});
      r = export_levels(req);
    }
    const std::vector<std::string> left = list_dir(dir.file("out"));
    if (r.ok()) {
      ASSERT_EQ(left.size(), clean.size());
      for (const auto& [name, content] : clean) EXPECT_EQ(read_file(dir.file("out/" + name)), content) << name;
    } else {
      ++failures;
      EXPECT_EQ(r.errors.size(), 1u);
      EXPECT_TRUE(left.empty()) << left.front() << " left after: " << r.errors[0];
    }
    for (const std::string& name : left) ::unlink(dir.file("out/" + name).c_str());
  }
  EXPECT_GT(failures, 0);
  for (io_op op : {io_op::open, io_op::read, io_op::write, io_op::fsync, io_op::rename})
    EXPECT_GT(clean_calls[op], 0) << io_op_name(op);
}

class RealTiledWorld : public real_tiled_test {
 protected:
  RealTiledWorld() : real_tiled_test({"tiled", "tmxrasterizer"}) {}
};

// Tiled opens every map of the world and saves it again; each of those, and
// each exported map, goes back into its slot of a copy of the file, which
// comes back identical. Tiled draws the world with each map at its place.
TEST_F(RealTiledWorld, OpensTheMapsAndDrawsTheWorldAndTheMapsImportBack) {
  const bytes original = fixture_file();
  write_file(file("E1.MVL"), original);
  ASSERT_EQ(::mkdir(file("maps").c_str(), 0700), 0);
  const run_result r = run_mvlmap({"export", "E1.MVL", "-o", "maps"}, dir_.path());
  ASSERT_EQ(r.status, 0) << r.err;
  for (int slot : {0, 2, 4}) {
    const std::string map = "maps/E1-0" + std::to_string(slot) + ".tmj";
    SCOPED_TRACE(map);
    const std::string saved = "saved-" + std::to_string(slot) + ".tmj";
    run({"tiled", "--export-map", "json", map, saved});
    for (const std::string& m : {map, saved}) {
      write_file(file("copy.MVL"), original);
      const run_result i = run_mvlmap({"import", "copy.MVL", "-l", std::to_string(slot), m}, dir_.path());
      EXPECT_EQ(i.status, 0) << i.err;
      EXPECT_EQ(i.out,
                "copy.MVL: level 0" + std::to_string(slot) + ": unchanged\ncopy.MVL: unchanged, nothing written\n")
          << i.err;
      EXPECT_EQ(read_file(file("copy.MVL")), original);
    }
  }

  run({"tmxrasterizer", "maps/E1.world", "world.png"});
  run({"tmxrasterizer", "maps/E1-04.tmj", "four.png"});
  image world, four;
  std::string err;
  ASSERT_TRUE(read_png(file("world.png"), &world, &err)) << err;
  ASSERT_TRUE(read_png(file("four.png"), &four, &err)) << err;
  // Two maps across, two down (the second row holding one), 64 pixels apart.
  ASSERT_EQ(world.width, 2u * 2048 + 64);
  ASSERT_EQ(world.height, 2u * 2048 + 64);
  ASSERT_EQ(four.width, 2048u);
  ASSERT_EQ(four.height, 2048u);
  // The third map, drawn alone, is the world's lower left quarter.
  std::size_t differ = 0;
  for (std::uint32_t y = 0; y < 2048; ++y)
    for (std::uint32_t x = 0; x < 2048; ++x) {
      const rgb a = four.at(x, y), b = world.at(x, 2112 + y);
      differ += a.r != b.r || a.g != b.g || a.b != b.b;
    }
  EXPECT_EQ(differ, 0u);
}

}  // namespace
