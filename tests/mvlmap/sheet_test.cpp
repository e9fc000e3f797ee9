// The sheet's labels and empty places, checked on the decoded picture: the
// slot and name under each level in the built-in font, a byte the font
// lacks as a box, a long name on two lines at scale 1, and a chosen empty
// slot as a crossed cell (which a picture a level still refuses).
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "pattern_fixture.hpp"
#include "pictures/bitmap_font.hpp"
#include "pictures/draw.hpp"
#include "pictures/png_image.hpp"
#include "pictures/sheet.hpp"
#include "run_tool.hpp"
#include "test_support.hpp"

using namespace mavpack;
using namespace mvlmap;

namespace {

// Glyphs as the font draws them, one string a row, '#' lit.
using drawn_glyph = std::vector<std::string>;
const drawn_glyph zero = {".###.", "#...#", "#..##", "#.#.#", "##..#", "#...#", ".###."};
const drawn_glyph open_paren = {"...#.", "..#..", ".#...", ".#...", ".#...", "..#..", "...#."};
const drawn_glyph box = {"#####", "#...#", "#...#", "#...#", "#...#", "#...#", "#####"};

struct Sheet : ::testing::Test {
  scratch_dir dir;
  image sheet;

  // Renders the levels as a sheet at `scale` and loads it.
  void render(const std::vector<fixture_level>& levels, std::vector<std::string> args) {
    fixture f;
    f.levels = levels;
    write_file(dir.file("S.MVL"), build_file(f));
    args.insert(args.begin(), {"render", "S.MVL", "--sheet", "-q"});
    const run_result r = run_mvlmap(args, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(r.err, "");
    std::string err;
    ASSERT_TRUE(read_png(dir.file("S.png"), &sheet, &err)) << err;
  }
  // Whether the glyph at (x, y), each font pixel px wide, is g: lit pixels
  // in the label's ink, the others the sheet's grey.
  void expect_glyph(std::uint32_t x, std::uint32_t y, std::uint32_t px, const drawn_glyph& g) {
    for (std::uint32_t row = 0; row < 7; ++row)
      for (std::uint32_t col = 0; col < 5; ++col)
        for (std::uint32_t d : {0u, px - 1})
          EXPECT_EQ(sheet.at(x + col * px + d, y + row * px + d),
                    g[row][col] == '#' ? sheet_label_ink : sheet_background)
              << "at " << x << "," << y << ": row " << row << ", column " << col;
  }
  // The pixels of the w × h rectangle at (x, y), row by row.
  std::vector<rgb> area(std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h) const {
    std::vector<rgb> out;
    for (std::uint32_t yy = y; yy < y + h; ++yy)
      for (std::uint32_t xx = x; xx < x + w; ++xx) out.push_back(sheet.at(xx, yy));
    return out;
  }
};

fixture_level named(int slot, const std::string& name) {
  fixture_level l = pattern_level(slot);
  l.name = name;
  return l;
}

TEST_F(Sheet, EachLevelHasItsSlotAndNameUnderItsPicture) {
  render({pattern_level(0), pattern_level(2), pattern_level(5)}, {"--scale", "2"});
  // Two columns of 256 pixels and two pixels between; under each picture a
  // label row of 9: a pixel, the 7 of the letters, a pixel.
  ASSERT_EQ(sheet.width, 514u);
  ASSERT_EQ(sheet.height, 2u * (256 + 9) + 2);
  const std::uint32_t place[3][2] = {{0, 0}, {258, 0}, {0, 267}};
  std::vector<std::vector<rgb>> labels;
  for (const auto& [x, y] : place) {
    // "00 Pattern 0", "02 Pattern 2", "05 Pattern 5": 12 letters, 71 pixels.
    expect_glyph(x, y + 257, 1, zero);
    labels.push_back(area(x, y + 256, 256, 9));
    std::size_t ink = 0;
    for (std::uint32_t yy = 0; yy < 9; ++yy)
      for (std::uint32_t xx = 0; xx < 256; ++xx) {
        const rgb c = sheet.at(x + xx, y + 256 + yy);
        ink += c == sheet_label_ink;
        if (c != sheet_label_ink) {
          EXPECT_EQ(c, sheet_background) << xx << "," << yy;
        }
        if (xx >= 71 || yy == 0 || yy == 8) {
          EXPECT_EQ(c, sheet_background) << xx << "," << yy;
        }
      }
    EXPECT_GT(ink, 100u);
  }
  // The labels differ where the names do: the second digit of the slot and
  // the name's last letter, the 2nd and 12th of 6 pixels each.
  auto columns = [](const std::vector<rgb>& label, std::uint32_t from, std::uint32_t to) {
    std::vector<rgb> out;
    for (std::uint32_t y = 0; y < 9; ++y)
      for (std::uint32_t x = from; x < to; ++x) out.push_back(label[y * 256 + x]);
    return out;
  };
  for (std::size_t k : {1u, 2u}) {
    EXPECT_NE(columns(labels[0], 6, 11), columns(labels[k], 6, 11)) << k;
    EXPECT_NE(columns(labels[0], 66, 71), columns(labels[k], 66, 71)) << k;
    EXPECT_EQ(columns(labels[0], 0, 6), columns(labels[k], 0, 6)) << k;
    EXPECT_EQ(columns(labels[0], 11, 66), columns(labels[k], 11, 66)) << k;
  }
}

TEST_F(Sheet, TheLettersGrowWithTheScale) {
  // At scale 8 a font pixel is 4 pixels, the label row 36.
  render({pattern_level(0), pattern_level(2)}, {"--scale", "8"});
  ASSERT_EQ(sheet.width, 2u * 1024 + 8);
  ASSERT_EQ(sheet.height, 1024u + 36);
  expect_glyph(0, 1024 + 4, 4, zero);
  expect_glyph(1032, 1024 + 4, 4, zero);
}

TEST_F(Sheet, ANameByteOutsidePrintableAsciiIsABox) {
  // "00 A", a control byte, Latin-1 é, DEL, then "z".
  render({named(0, std::string("A\x01\xe9\x7fz"))}, {"--scale", "1"});
  ASSERT_EQ(sheet.height, 128u + 9);
  for (std::uint32_t k : {4u, 5u, 6u}) expect_glyph(6 * k, 129, 1, box);
  EXPECT_NE(area(6 * 3, 129, 5, 7), area(6 * 4, 129, 5, 7));  // the A
  EXPECT_NE(area(6 * 7, 129, 5, 7), area(6 * 4, 129, 5, 7));  // the z
}

TEST_F(Sheet, AtScaleOneALongNameTakesASecondLine) {
  // 27 letters; 21 fit under a picture of 128 pixels.
  render({named(0, "ABCDEFGHIJKLMNOPQRSTUVWX"), pattern_level(1)}, {"--scale", "1"});
  ASSERT_EQ(sheet.height, 128u + 17);
  std::size_t second_line = 0;
  for (std::uint32_t y = 137; y < 144; ++y)
    for (std::uint32_t x = 0; x < 128; ++x) {
      second_line += sheet.at(x, y) == sheet_label_ink;
      if (x >= 6 * 6) {
        EXPECT_EQ(sheet.at(x, y), sheet_background) << x << "," << y;  // "STUVWX"
      }
    }
  EXPECT_GT(second_line, 30u);
  // The short name beside it is one line, the rest of its label row grey.
  for (std::uint32_t y = 137; y < 145; ++y)
    for (std::uint32_t x = 129; x < sheet.width; ++x) EXPECT_EQ(sheet.at(x, y), sheet_background);

  // From scale 2 up it is one line.
  render({named(0, "ABCDEFGHIJKLMNOPQRSTUVWX")}, {"--scale", "2"});
  EXPECT_EQ(sheet.height, 256u + 9);
}

TEST_F(Sheet, AChosenEmptySlotIsACrossedCellThatAPictureALevelStillRefuses) {
  render({pattern_level(0), pattern_level(2)}, {"-l", "0-2", "--scale", "2"});
  // Three places: 0, the empty 1, and 2.
  ASSERT_EQ(sheet.width, 514u);
  ASSERT_EQ(sheet.height, 2u * (256 + 9) + 2);
  constexpr std::uint32_t x0 = 258;
  for (std::uint32_t d : {0u, 1u, 100u, 200u, 255u}) {
    EXPECT_EQ(sheet.at(x0 + d, d), empty_place_cross) << d;
    EXPECT_EQ(sheet.at(x0 + 255 - d, d), empty_place_cross) << d;
  }
  EXPECT_EQ(sheet.at(x0 + 128, 20), empty_place_ground);
  EXPECT_EQ(sheet.at(x0 + 20, 128), empty_place_ground);
  // Its label: "01 (empty)", not the label of a level.
  expect_glyph(x0, 257, 1, zero);
  const std::vector<rgb> label = area(x0, 256, 256, 9);
  EXPECT_NE(label, area(0, 256, 256, 9));
  expect_glyph(x0 + 3 * 6, 257, 1, open_paren);
  for (std::uint32_t y = 256; y < 265; ++y)
    for (std::uint32_t x = text_width(10, 1); x < 256; ++x) EXPECT_EQ(sheet.at(x0 + x, y), sheet_background);
  // The level after it is in the third place.
  EXPECT_EQ(sheet.at(0, 267), builtin_colour(wall(0, 0)));
  EXPECT_EQ(sheet.at(2 * obj_x, 267 + 2 * obj_y), builtin_colour(9));

  const run_result plain = run_mvlmap({"render", "S.MVL", "-l", "0-2", "--scale", "1"}, dir.path());
  EXPECT_EQ(plain.status, 1);
  EXPECT_EQ(plain.err, "mvlmap: S.MVL: level 1: slot is empty\nmvlmap: S.MVL: 2 pictures in ./\n");
  EXPECT_FALSE(file_exists(dir.file("S-01.png")));
  EXPECT_TRUE(file_exists(dir.file("S-02.png")));
}

TEST(BitmapFont, EveryPrintableCharacterHasAGlyphOfItsOwnAndEveryOtherByteTheBox) {
  std::set<glyph_rows> seen;
  for (int c = ' '; c <= '~'; ++c) {
    const glyph_rows& g = glyph_of(static_cast<unsigned char>(c));
    EXPECT_TRUE(seen.insert(g).second) << "'" << static_cast<char>(c) << "' looks like another";
    bool blank = true;
    for (std::uint8_t row : g) {
      EXPECT_LT(row, 1u << glyph_width) << static_cast<char>(c);
      blank = blank && row == 0;
    }
    EXPECT_EQ(blank, c == ' ') << static_cast<char>(c);
  }
  const glyph_rows& unknown = glyph_of(0);
  EXPECT_EQ(seen.count(unknown), 0u);
  for (int c : {0x01, 0x1f, 0x7f, 0x80, 0xe9, 0xff}) EXPECT_EQ(glyph_of(static_cast<unsigned char>(c)), unknown);
  EXPECT_EQ(text_width(0, 3), 0u);
  EXPECT_EQ(text_width(12, 1), 71u);
  EXPECT_EQ(text_width(2, 4), 44u);
}

}  // namespace
