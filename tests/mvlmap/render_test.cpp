// mvlmap render, checked by decoding the pictures it writes.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "levelgen.hpp"
#include "mvlfiles_internal.hpp"
#include "pattern_fixture.hpp"
#include "pictures/draw.hpp"
#include "pictures/png_image.hpp"
#include "run_tool.hpp"
#include "test_support.hpp"

using namespace mavpack;
using namespace mvlmap;

namespace {

// Slots 0, 2 and 5 leave gaps on purpose: a picture numbered by its position in the file instead
// of its slot would get the wrong name.
struct RenderPattern : ::testing::Test {
  scratch_dir dir;
  void SetUp() override {
    fixture f;
    f.levels = {pattern_level(0), pattern_level(2), pattern_level(5)};
    write_file(dir.file("E1.MVL"), build_file(f));
    write_file(dir.file("pal.txt"), bytes_of(pattern_palette));
  }
  // ASSERT_ cannot be used in a function that returns a value, so a failed read is recorded and
  // the test goes on with whatever img holds; callers that index pixels far in check the size
  // first or rely on that record.
  image load(const std::string& name) {
    image img;
    std::string err;
    EXPECT_TRUE(read_png(dir.file(name), &img, &err)) << err;
    return img;
  }
};

TEST_F(RenderPattern, OnePicturePerLevelWithTheKnownColours) {
  // Without -o the pictures land in the working directory, so the listing below includes the two
  // input files too.
  const run_result r = run_mvlmap({"render", "E1.MVL", "--palette", "pal.txt"}, dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(list_dir(dir.path()),
            (std::vector<std::string>{"E1-00.png", "E1-02.png", "E1-05.png", "E1.MVL", "pal.txt"}));
  const image img = load("E1-02.png");
  // 128 cells at the default scale of 4 pixels.
  ASSERT_EQ(img.width, 512u);
  ASSERT_EQ(img.height, 512u);
  // Every cell's ground: all four corners of a few cells, all of one cell.
  for (int y : {0, 1, 2, 64, 127})
    for (int x : {0, 1, 2, 100, 127}) {
      // Cell 127 covers pixels 508 to 511, so px + 3 reaches the very last column. None of the
      // chosen cells is the object's (5, 7) or the info value's (10, 3), whose corners could show
      // something else.
      const auto px = static_cast<std::uint32_t>(4 * x), py = static_cast<std::uint32_t>(4 * y);
      EXPECT_EQ(img.at(px, py), known(wall(x, y))) << x << "," << y;
      EXPECT_EQ(img.at(px + 3, py + 3), known(wall(x, y))) << x << "," << y;
    }
  // The object: a square in the middle of its cell, the ground round it.
  EXPECT_EQ(img.at(4 * obj_x + 1, 4 * obj_y + 1), yellow);
  EXPECT_EQ(img.at(4 * obj_x + 2, 4 * obj_y + 2), yellow);
  // The object's cell covers x 20 to 23 and y 28 to 31. The square takes the middle, so (21, 29)
  // and (22, 30) are yellow while (20, 29) on the left edge shows wall(5, 7), which is 1 + 19 % 3
  // = 2, green.
  EXPECT_EQ(img.at(4 * obj_x, 4 * obj_y + 1), known(wall(obj_x, obj_y)));
  // The info value: a frame, the ground inside it.
  EXPECT_EQ(img.at(4 * info_x, 4 * info_y), cyan);
  // The info cell covers x 40 to 43 and y 12 to 15: (43, 14) lies on the right side of the frame,
  // (41, 14) inside it.
  EXPECT_EQ(img.at(4 * info_x + 3, 4 * info_y + 2), cyan);
  EXPECT_EQ(img.at(4 * info_x + 1, 4 * info_y + 2), known(wall(info_x, info_y)));
}

TEST_F(RenderPattern, BuiltInColoursWithoutAPalette) {
  const run_result r = run_mvlmap({"render", "E1.MVL", "-l", "5"}, dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  const image img = load("E1-05.png");
  EXPECT_EQ(img.at(0, 0), builtin_colour(wall(0, 0)));
  // Pixel (30, 37) is inside cell (7, 9), whose wall value is 1 + 25 % 3 = 2.
  EXPECT_EQ(img.at(4 * 7 + 2, 4 * 9 + 1), builtin_colour(wall(7, 9)));
  EXPECT_EQ(img.at(4 * obj_x + 1, 4 * obj_y + 2), builtin_colour(9));
  EXPECT_EQ(img.at(4 * info_x + 3, 4 * info_y), builtin_colour(4));
}

TEST_F(RenderPattern, ScaleOneGivesEachCellItsTopValue) {
  const run_result r =
      run_mvlmap({"render", "E1.MVL", "-l", "0", "--scale", "1", "--palette", "pal.txt"}, dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  const image img = load("E1-00.png");
  ASSERT_EQ(img.width, 128u);
  // One pixel has no room for a square or a frame, so the object or info value takes the whole of
  // it and hides the wall.
  EXPECT_EQ(img.at(obj_x, obj_y), yellow);
  EXPECT_EQ(img.at(info_x, info_y), cyan);
  // Steps of 9 and 7 sample 15 rows of 19 cells, 285 pixels.
  for (int y = 0; y < 128; y += 9)
    for (int x = 0; x < 128; x += 7)
      if (!(x == obj_x && y == obj_y) && !(x == info_x && y == info_y)) {
        EXPECT_EQ(img.at(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y)), known(wall(x, y)));
      }

  // Writes over the picture from the first run. The new width shows that it was replaced and that
  // an odd scale works too.
  ASSERT_EQ(run_mvlmap({"render", "E1.MVL", "-l", "0", "--scale", "7", "-o", "."}, dir.path()).status, 0);
  EXPECT_EQ(load("E1-00.png").width, 7u * 128);
}

TEST_F(RenderPattern, PlanesChooseWhatIsDrawn) {
  struct plane_case {
    const char* planes;
    rgb ground, object, info;  // corner of a wall cell, middle of the object, corner of the info cell
  };
  // With the walls plane left out, the ground has the colour of value 0. The test palette has no
  // entry for 0, so the built-in colour stands even though a palette is given.
  const rgb dark = builtin_colour(0);
  // A plane that is not chosen must leave what lies beneath it visible: under "W" the object's
  // place shows its wall value. The lower-case "i" checks that letter case does not matter.
  const plane_case cases[] = {
      {"W", red, known(wall(obj_x, obj_y)), known(wall(info_x, info_y))},
      {"S,I", dark, yellow, cyan},
      {"i", dark, dark, cyan},
      {"W,S", red, yellow, known(wall(info_x, info_y))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.planes);
    const run_result r =
        run_mvlmap({"render", "E1.MVL", "-l", "0", "--planes", c.planes, "--palette", "pal.txt"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    const image img = load("E1-00.png");
    EXPECT_EQ(img.at(0, 0), c.ground);  // wall(0, 0) is 1
    EXPECT_EQ(img.at(4 * obj_x + 1, 4 * obj_y + 1), c.object);
    EXPECT_EQ(img.at(4 * info_x, 4 * info_y), c.info);
  }
}

TEST_F(RenderPattern, SheetPutsTheLevelsOnAGrid) {
  scratch_dir out;
  const run_result r = run_mvlmap({"render", dir.file("E1.MVL"), "--sheet", "--scale", "2", "-o", out.path(),
                                   "--palette", "pal.txt"},
                                  dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(list_dir(out.path()), std::vector<std::string>{"E1.png"});
  image img;
  std::string err;
  ASSERT_TRUE(read_png(out.file("E1.png"), &img, &err)) << err;
  // Three levels: two columns, two rows, two pixels between them, and
  // under each picture its label, 9 rows at scale 2.
  ASSERT_EQ(img.width, 2u * 256 + 2);
  ASSERT_EQ(img.height, 2u * (256 + 9) + 2);
  const std::uint32_t origin[3][2] = {{0, 0}, {258, 0}, {0, 267}};
  for (const auto& o : origin) {
    EXPECT_EQ(img.at(o[0], o[1]), known(wall(0, 0)));
    EXPECT_EQ(img.at(o[0] + 2 * 20 + 1, o[1] + 2 * 30), known(wall(20, 30)));
    EXPECT_EQ(img.at(o[0] + 2 * obj_x, o[1] + 2 * obj_y + 1), yellow);  // scale 2: whole cell
  }
  EXPECT_EQ(img.at(256, 10), sheet_background);
  EXPECT_EQ(img.at(300, 400), sheet_background);  // the fourth place is empty
}

TEST_F(RenderPattern, EachPlaceOfASheetIsThatLevelsOwnPicture) {
  // Hatching included: it is drawn in the level's own coordinates.
  fixture f;
  fixture_level bad_walls = pattern_level(2);
  bad_walls.planes[0] = compress(single(1, 1, 1), 0xABCD);
  bad_walls.planes[0].resize(bad_walls.planes[0].size() - 2);
  f.levels = {pattern_level(0), pattern_level(1), bad_walls, pattern_level(3), pattern_level(4)};
  write_file(dir.file("S.MVL"), build_file(f));
  scratch_dir out;
  ASSERT_EQ(run_mvlmap({"render", dir.file("S.MVL"), "--scale", "3", "-o", out.path(), "--palette", "pal.txt"},
                       dir.path())
                .status,
            1);
  ASSERT_EQ(run_mvlmap({"render", dir.file("S.MVL"), "--sheet", "--scale", "3", "-o", out.path(), "--palette",
                        "pal.txt"},
                       dir.path())
                .status,
            1);
  image sheet;
  std::string err;
  ASSERT_TRUE(read_png(out.file("S.png"), &sheet, &err)) << err;
  // Five levels: three columns, two rows of them, three pixels between,
  // and a label of 18 rows under each picture.
  constexpr std::uint32_t side = 384, label = 18, step = side + 3, row_step = side + label + 3;
  ASSERT_EQ(sheet.width, 3 * step - 3);
  ASSERT_EQ(sheet.height, 2 * row_step - 3);
  for (std::uint32_t k = 0; k < 5; ++k) {
    image level;
    ASSERT_TRUE(read_png(out.file("S-0" + std::to_string(k) + ".png"), &level, &err)) << err;
    std::size_t differ = 0;
    for (std::uint32_t y = 0; y < side; ++y)
      for (std::uint32_t x = 0; x < side; ++x)
        differ += sheet.at(k % 3 * step + x, k / 3 * row_step + y) != level.at(x, y);
    EXPECT_EQ(differ, 0u) << "level " << k;
  }
  for (std::uint32_t y = 0; y < sheet.height; ++y) EXPECT_EQ(sheet.at(side + 1, y), sheet_background);
  EXPECT_EQ(sheet.at(2 * step + 5, row_step + 5), sheet_background);  // the sixth place is empty
  for (std::uint32_t x = 0; x < sheet.width; ++x) EXPECT_EQ(sheet.at(x, side + label + 1), sheet_background);
}

// The width and height a PNG file's header gives.
std::pair<std::uint32_t, std::uint32_t> png_size(const bytes& png) {
  auto be32 = [&](std::size_t i) {
    return std::uint32_t{png.at(i)} << 24 | std::uint32_t{png.at(i + 1)} << 16 |
           std::uint32_t{png.at(i + 2)} << 8 | png.at(i + 3);
  };
  return {be32(16), be32(20)};
}

TEST_F(RenderPattern, ASheetIsLimitedByOneRowOfItsLevelsOnly) {
  // 8224 × 8512 pixels: more than a picture held whole may take, but one
  // row of two levels and their labels is well within what a row may.
  scratch_dir out;
  run_result r =
      run_mvlmap({"render", dir.file("E1.MVL"), "--sheet", "--scale", "32", "-o", out.path()}, dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(png_size(read_file(out.file("E1.png"))), std::make_pair(8224u, 8512u));

  // Ten levels at scale 32: four to a row, 16480 × 4240 pixels a row with
  // the labels.
  scratch_dir big;
  r = run_mvlmap({"render", SAMPLE_MVL, "--sheet", "--scale", "32", "-o", big.path()}, dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "mvlmap: a sheet of 16480x12784 pixels is too large: a row of its levels may take at most 67108864 "
            "pixels, this one 69875200; choose a smaller --scale or fewer levels\n");
  EXPECT_EQ(list_dir(big.path()), std::vector<std::string>{});
}

TEST_F(RenderPattern, AnUnreadablePlaneIsHatchedReportedAndTheRestDrawn) {
  fixture f;
  fixture_level bad_objects = pattern_level(1);
  bad_objects.planes[1] = compress(single(1, 1, 9), 0x1111);  // tag mismatch: will not expand
  fixture_level bad_walls = pattern_level(2);
  bad_walls.planes[0] = compress(single(1, 1, 1), 0xABCD);
  bad_walls.planes[0].resize(bad_walls.planes[0].size() - 2);  // one word short
  f.levels = {pattern_level(0), bad_objects, bad_walls};
  write_file(dir.file("BAD.MVL"), build_file(f));
  const run_result r = run_mvlmap({"render", "BAD.MVL", "--palette", "pal.txt"}, dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "mvlmap: BAD.MVL: level 1, plane S: does not expand to 32768 bytes with tag abcd; drawn hatched\n"
            "mvlmap: BAD.MVL: level 2, plane W: does not expand to 32768 bytes with tag abcd; drawn hatched\n"
            "mvlmap: BAD.MVL: 3 pictures in ./\n");
  const image good = load("BAD-00.png");
  EXPECT_EQ(good.at(4 * obj_x + 1, 4 * obj_y + 1), yellow);

  const image objects = load("BAD-01.png");
  EXPECT_EQ(objects.at(8, 0), hatch_colour);  // a stripe over the ground
  EXPECT_EQ(objects.at(9, 0), known(wall(2, 0)));
  EXPECT_EQ(objects.at(4 * info_x, 4 * info_y), cyan);  // the info plane still drawn

  const image walls = load("BAD-02.png");
  EXPECT_EQ(walls.at(0, 0), hatch_colour);
  EXPECT_EQ(walls.at(5, 0), hatch_ground);
  EXPECT_EQ(walls.at(4 * obj_x + 1, 4 * obj_y + 1), yellow);
}

TEST(Render, SampleFileGivesAPicturePerLevel) {
  scratch_dir dir;
  const run_result r = run_mvlmap({"render", SAMPLE_MVL, "--scale", "1"}, dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> names = list_dir(dir.path());
  ASSERT_EQ(names.size(), 10u);
  levelgen::options sample;  // how the build makes the sample
  sample.levels = 10;
  bytes walls(raw_plane_size);
  for (int lvl = 0; lvl < 10; ++lvl) {
    char name[16];
    std::snprintf(name, sizeof name, "E1-%02d.png", lvl);
    EXPECT_EQ(names[static_cast<std::size_t>(lvl)], name);
    image img;
    std::string err;
    ASSERT_TRUE(read_png(dir.file(name), &img, &err)) << err;
    ASSERT_EQ(img.width, 128u);
    // Where the objects and info planes are zero, a pixel is its wall's colour.
    bytes objects(raw_plane_size), info(raw_plane_size);
    levelgen::make_plane(levelgen::plane_kind::map, 1, lvl, 0, walls.data());
    levelgen::make_plane(levelgen::plane_kind::map, 1, lvl, 1, objects.data());
    levelgen::make_plane(levelgen::plane_kind::map, 1, lvl, 2, info.data());
    int compared = 0;
    for (std::uint32_t i = 0; i < 0x4000; i += 61) {
      if (objects[2 * i] != 0 || objects[2 * i + 1] != 0 || info[2 * i] != 0 || info[2 * i + 1] != 0) continue;
      const auto v = static_cast<std::uint16_t>(walls[2 * i] | walls[2 * i + 1] << 8);
      EXPECT_EQ(img.at(i % 128, i / 128), builtin_colour(v)) << name << " " << i;
      ++compared;
    }
    EXPECT_GT(compared, 100);
  }
}

}  // namespace
