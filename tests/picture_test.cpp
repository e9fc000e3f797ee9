// The library's drawing rules and palette format, on levels built in memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "mavpack/picture.hpp"

using namespace mavpack;

namespace {

// Every plane readable and zero, but for the words set below.
level_planes blank_level() {
  level_planes lp;
  for (plane_data& p : lp.planes) {
    p.ok = true;
    p.words.assign(plane_words, 0);
  }
  return lp;
}

// Words lie row by row, so (7, 9) on a 128-cell side is word 9 * 128 + 7 = 1159. Nothing checks
// the range or makes room: the plane must still have the words blank_level gave it.
void put(level_planes& lp, int plane, int x, int y, std::uint16_t v) {
  lp.planes[plane].words[static_cast<std::size_t>(y) * map_side + x] = v;
}

// The reset comes first because it would wipe the fault set after it. It also drops the words put
// there earlier, so a test breaks a plane after the level is built, not before.
void break_plane(level_planes& lp, int plane) {
  lp.planes[plane] = plane_data{};
  lp.planes[plane].fault = plane_fault::bad_stream;
}

// The two colours the cases below expect of the hatching over a plane that cannot be read. Black
// also serves as a plain background for the band colour test.
constexpr rgb magenta{0xff, 0x00, 0xff};
constexpr rgb black{0, 0, 0};

// Walls 5 everywhere, objects 9 at (7, 9), info 4 at (20, 3) and both at
// (30, 30).
level_planes sample_level() {
  level_planes lp = blank_level();
  // The three planes use different words (5, 9 and 4), so the colour of a pixel tells which plane
  // it was drawn from.
  lp.planes[0].words.assign(plane_words, 5);
  put(lp, 1, 7, 9, 9);
  put(lp, 2, 20, 3, 4);
  put(lp, 1, 30, 30, 9);
  put(lp, 2, 30, 30, 4);
  return lp;
}

// x and y are pixels of the finished picture, not cells: the cell times the scale, plus an offset
// within the cell. At scale 4, 4 * 7 + 1 is the second pixel column of cell 7.
struct pixel_case {
  const char* what;
  int scale;
  plane_set planes;
  int broken;  // a plane that cannot be read, or -1
  std::uint32_t x, y;
  rgb expected;
};

TEST(Picture, EachRuleGivesItsPixel) {
  const plane_set all;
  // The flags go in plane order, 0 to 2, which the cases call W, S and I.
  const plane_set no_s{{true, false, true}};
  const plane_set no_w{{false, true, true}};
  const pixel_case cases[] = {
      {"ground", 4, all, -1, 4 * 3 + 2, 4 * 2 + 1, builtin_colour(5)},
      {"S square inside", 4, all, -1, 4 * 7 + 1, 4 * 9 + 2, builtin_colour(9)},
      {"S square leaves the cell's edge to the ground", 4, all, -1, 4 * 7, 4 * 9 + 1, builtin_colour(5)},
      {"I frame on the edge", 4, all, -1, 4 * 20 + 3, 4 * 3 + 1, builtin_colour(4)},
      {"I frame leaves the middle to the ground", 4, all, -1, 4 * 20 + 1, 4 * 3 + 2, builtin_colour(5)},
      {"S and I: frame outside", 4, all, -1, 4 * 30, 4 * 30 + 3, builtin_colour(4)},
      {"S and I: square inside", 4, all, -1, 4 * 30 + 2, 4 * 30 + 1, builtin_colour(9)},
      {"scale 1: S fills the cell", 1, all, -1, 7, 9, builtin_colour(9)},
      {"scale 1: I over S", 1, all, -1, 30, 30, builtin_colour(4)},
      {"scale 1: ground", 1, all, -1, 8, 9, builtin_colour(5)},
      {"scale 2: S still fills the cell", 2, all, -1, 2 * 7, 2 * 9, builtin_colour(9)},
      {"scale 8: S inset by a quarter", 8, all, -1, 8 * 7 + 1, 8 * 9 + 2, builtin_colour(5)},
      {"scale 8: S square from the quarter on", 8, all, -1, 8 * 7 + 2, 8 * 9 + 5, builtin_colour(9)},
      {"S off: the ground shows", 4, no_s, -1, 4 * 7 + 1, 4 * 9 + 2, builtin_colour(5)},
      {"S off at scale 1: I still on top", 1, no_s, -1, 30, 30, builtin_colour(4)},
      {"W off: word 0's colour", 4, no_w, -1, 4 * 3 + 2, 4 * 2 + 1, builtin_colour(0)},
      {"W unreadable: a wide stripe", 4, all, 0, 0, 0, magenta},
      {"W unreadable: the gap between stripes", 4, all, 0, 4, 0, black},
      {"W unreadable, S still drawn", 4, all, 0, 4 * 7 + 1, 4 * 9 + 2, builtin_colour(9)},
      {"S unreadable: a thin stripe", 4, all, 1, 8, 0, magenta},
      {"S unreadable: the ground between", 4, all, 1, 9, 0, builtin_colour(5)},
      {"S unreadable: striped over the objects too", 4, all, 1, 4 * 7 + 3, 4 * 9 + 3, magenta},
      {"I unreadable: a thin stripe", 1, all, 2, 13, 5, magenta},
      {"S unreadable but off: no stripe", 4, no_s, 1, 8, 0, builtin_colour(5)},
  };
  const palette pal;
  for (const pixel_case& c : cases) {
    // Built anew for each case, since break_plane destroys a plane's words and the next case needs
    // them back.
    level_planes lp = sample_level();
    if (c.broken >= 0) break_plane(lp, c.broken);
    const picture pic = level_picture(lp, c.planes, pal, c.scale);
    // The sizes are asserted, not just expected, because the pixel read below relies on them. The
    // default format has three bytes to a pixel.
    ASSERT_EQ(pic.width, 128u * c.scale) << c.what;
    ASSERT_EQ(pic.height, 128u * c.scale) << c.what;
    ASSERT_EQ(pic.pixels.size(), std::size_t{pic.width} * pic.height * 3) << c.what;
    picture copy = pic;
    EXPECT_EQ(copy.view().at(c.x, c.y), c.expected) << c.what;
  }
}

TEST(Picture, RgbaIsTheSamePictureOpaque) {
  level_planes lp = sample_level();
  // A broken plane brings the hatching into the comparison, so both formats must agree on the
  // stripes as well as on the cells.
  break_plane(lp, 1);
  const palette pal;
  for (int scale : {1, 4}) {
    const picture rgb_pic = level_picture(lp, plane_set{}, pal, scale);
    const picture rgba_pic = level_picture(lp, plane_set{}, pal, scale, pixel_format::rgba);
    ASSERT_EQ(rgba_pic.pixels.size(), rgb_pic.pixels.size() / 3 * 4);
    // The second argument counts pixels, not bytes, hence the division by three.
    EXPECT_EQ(rgba_of_rgb(rgb_pic.pixels.data(), rgb_pic.pixels.size() / 3), rgba_pic.pixels) << scale;
    // Alpha is the fourth byte of each pixel, at 3, 7, 11 and so on. Checking it directly keeps
    // the test from resting on rgba_of_rgb alone, which could share a mistake with the drawing.
    for (std::size_t i = 3; i < rgba_pic.pixels.size(); i += 4) ASSERT_EQ(rgba_pic.pixels[i], 0xff) << i;
  }
}

TEST(Picture, DrawsAtItsCornerOfALargerBufferAndNoFurther) {
  // A sheet: the level at (5, 3) of a buffer wider and higher than it.
  const std::uint32_t w = 128 + 10, h = 128 + 6;
  // Filling with 7 marks what was not drawn: an untouched pixel reads back as {7, 7, 7}.
  std::vector<std::uint8_t> buf(std::size_t{w} * h * 4, 7);
  // The view points into buf without owning it, so buf must keep its size and outlive it.
  const pixel_view out{buf.data(), w, h, pixel_format::rgba};
  const level_planes lp = sample_level();
  draw_level(lp, plane_set{}, palette{}, 1, out, 5, 3);
  EXPECT_EQ(out.at(5 + 7, 3 + 9), builtin_colour(9));
  EXPECT_EQ(out.at(5, 3), builtin_colour(5));
  EXPECT_EQ(out.at(5 + 127, 3 + 127), builtin_colour(5));
  // One pixel just outside each side of the level: left, right, above and below.
  EXPECT_EQ(out.at(4, 3), (rgb{7, 7, 7}));
  EXPECT_EQ(out.at(5 + 128, 3), (rgb{7, 7, 7}));
  EXPECT_EQ(out.at(5, 2), (rgb{7, 7, 7}));
  EXPECT_EQ(out.at(5, 3 + 128), (rgb{7, 7, 7}));
  // Clipped where the buffer ends.
  draw_level(lp, plane_set{}, palette{}, 1, out, 100, 100);
  // The buffer is 138 by 134, so from (100, 100) just 38 columns and 34 rows fit. Its last pixel,
  // (137, 133), is cell (37, 33), a wall. The first drawing ended at (132, 130), so this colour
  // can come from the second one alone.
  EXPECT_EQ(out.at(w - 1, h - 1), builtin_colour(5));
}

TEST(Picture, PaletteColoursReplaceTheBuiltInOnes) {
  palette pal;
  palette_problem e;
  ASSERT_TRUE(pal.parse("9 #102030 crate\n5 #000080", &e));
  const picture pic = level_picture(sample_level(), plane_set{}, pal, 4);
  picture p = pic;
  EXPECT_EQ(p.view().at(4 * 7 + 1, 4 * 9 + 1), (rgb{0x10, 0x20, 0x30}));
  EXPECT_EQ(p.view().at(0, 0), (rgb{0, 0, 0x80}));
  // Word 4 has no entry in the text and keeps its built-in colour.
  EXPECT_EQ(p.view().at(4 * 20, 4 * 3), builtin_colour(4));
}

TEST(Picture, ChangedCellsAreFramedAndTheRestDarkened) {
  for (int scale : {1, 4}) {
    picture pic = level_picture(sample_level(), plane_set{}, palette{}, scale);
    std::vector<bool> changed(plane_words, false);
    // One flag for each cell, in the same row order as a plane's words.
    changed[9 * map_side + 7] = true;
    mark_changed_cells(changed, scale, pic.view());
    const auto n = static_cast<std::uint32_t>(scale);
    const pixel_view v = pic.view();
    EXPECT_EQ(v.at(7 * n, 9 * n), change_mark_colour) << scale;
    // The first and last pixels of the cell. At scale 1 they are the same pixel and the frame
    // covers the whole cell, so the inside is looked at for scale 4 only.
    EXPECT_EQ(v.at(7 * n + n - 1, 9 * n + n - 1), change_mark_colour) << scale;
    if (scale == 4) {
      EXPECT_EQ(v.at(7 * n + 1, 9 * n + 2), builtin_colour(9));
    }
    const rgb ground = builtin_colour(5);
    // Cell (0, 0) is unchanged and far from the band round (7, 9), so it shows plain darkening:
    // each channel divided by four and rounded down, 255 becoming 63.
    EXPECT_EQ(v.at(0, 0), (rgb{static_cast<std::uint8_t>(ground.r / 4), static_cast<std::uint8_t>(ground.g / 4),
                               static_cast<std::uint8_t>(ground.b / 4)}))
        << scale;
  }
}

// Two colours of change_band_colours, by name (magenta is the hatching's).
constexpr rgb orange = change_band_colours[4], azure = change_band_colours[6];

// Size and format must be set and the pixels allocated before view() is used to fill them.
picture filled(std::uint32_t side, rgb c, pixel_format format = pixel_format::rgb) {
  picture pic;
  pic.width = pic.height = side;
  pic.format = format;
  pic.pixels.resize(std::size_t{side} * side * pixel_size(format));
  pic.view().fill_rect(0, 0, side, side, c);
  return pic;
}

TEST(Picture, TheBandTakesTheVividColourFarthestFromTheUnchangedCellsAndTheFrames) {
  const std::vector<bool> none(plane_words, false);
  // Black, its quarter and white: orange and azure are as far, orange first.
  EXPECT_EQ(change_band_colour(none, 1, filled(128, black).view()), orange);
  // Every colour of the list but orange: orange.
  picture most = filled(128, black);
  // The column moves on only when a colour is drawn, so the stripes stand side by side with no gap
  // where orange is left out.
  std::uint32_t at = 0;
  for (const rgb& c : change_band_colours)
    if (c != orange) most.view().fill_rect(at++, 0, 1, 128, c);
  EXPECT_EQ(change_band_colour(none, 1, most.view()), orange);
  // Nearly yellow is as bad as yellow: azure is the farthest from it, even
  // where a changed cell is azure; an unchanged azure cell makes it magenta.
  picture yellowish = filled(128, {0xf0, 0xf8, 0x10});
  // At scale 1 a pixel is a cell, so this one is cell 5 of the first row, the flag set in fifth
  // below.
  yellowish.view().set(5, 0, azure);
  std::vector<bool> fifth = none;
  fifth[5] = true;
  EXPECT_EQ(change_band_colour(fifth, 1, yellowish.view()), azure);
  EXPECT_EQ(change_band_colour(none, 1, yellowish.view()), magenta);
  // Only the level's square counts, in RGBA too.
  picture framed = filled(130, azure, pixel_format::rgba);
  // A yellowish square of 128 inside an azure border two pixels wide. Measured from (2, 2), no
  // azure is seen and azure wins; measured from (0, 0), the square takes in two rows and two
  // columns of the border, and the answer turns to magenta.
  framed.view().fill_rect(2, 2, 128, 128, {0xf0, 0xf8, 0x10});
  EXPECT_EQ(change_band_colour(none, 1, framed.view(), 2, 2), azure);
  EXPECT_EQ(change_band_colour(none, 1, framed.view(), 0, 0), magenta);
}

TEST(Picture, ABandAtLeastTwoPixelsWideGoesRoundChangedCellsOverTheirNeighbours) {
  for (int scale : {1, 4, 12}) {
    SCOPED_TRACE(scale);
    picture pic = level_picture(sample_level(), plane_set{}, palette{}, scale);
    std::vector<bool> changed(plane_words, false);
    changed[9 * map_side + 7] = changed[9 * map_side + 8] = true;  // side by side
    changed[0] = true;                                             // in the corner
    mark_changed_cells(changed, scale, pic.view());
    const auto n = static_cast<std::uint32_t>(scale);
    // A quarter of the scale but never under two pixels: 2, 2 and 3 for scales 1, 4 and 12.
    const std::uint32_t w = std::max(2u, n / 4);
    const pixel_view v = pic.view();
    // The band's colour depends on the picture, so it is read from the pixel just left of cell (7,
    // 9), which is in the band at each of these scales.
    const rgb band = v.at(7 * n - 1, 9 * n);
    EXPECT_NE(band, change_mark_colour);
    // Whether a pixel lies in a row of cells grown by w on each side. At scale 4 the pair starts
    // at 28 and is 8 wide, so px runs from 26 to 37. The width is added to px, not taken from
    // left, because these are unsigned and 0 - w would wrap for the corner cell.
    auto near = [&](std::uint32_t px, std::uint32_t py, std::uint32_t left, std::uint32_t top,
                    std::uint32_t cells) {
      return px + w >= left && px < left + cells * n + w && py + w >= top && py < top + n + w;
    };
    auto inside = [&](std::uint32_t px, std::uint32_t py) { return changed[py / n * map_side + px / n]; };
    for (std::uint32_t py = 0; py < v.height; ++py)
      for (std::uint32_t px = 0; px < v.width; ++px) {
        const bool in_band = !inside(px, py) && (near(px, py, 7 * n, 9 * n, 2) || near(px, py, 0, 0, 1));
        // Checked both ways: the band colour must fill the band and appear nowhere else. An
        // assertion ends the test at the first wrong pixel, where at scale 12 there are 1536 *
        // 1536 to report.
        ASSERT_EQ(v.at(px, py) == band, in_band) << px << "," << py;
      }
    // The two cells side by side keep their frames where they meet.
    EXPECT_EQ(v.at(8 * n - 1, 9 * n), change_mark_colour);
    EXPECT_EQ(v.at(8 * n, 9 * n), change_mark_colour);
  }
}

TEST(Palette, EntriesLabelsAndSkippedLines) {
  palette pal;
  palette_problem e;
  // One text for the accepted forms: comment and blank lines, leading and trailing spaces, hex in
  // either case, a carriage return, tabs as separators, the largest 16-bit value and a last line
  // without a newline.
  ASSERT_TRUE(pal.parse("# walls\n\n1 #ff0000 grey stone wall  \n  0x2A #00fF10\r\n65535\t#010203\tlast", &e));
  EXPECT_EQ(pal.colour(1), (rgb{0xff, 0, 0}));
  ASSERT_NE(pal.label(1), nullptr);
  EXPECT_EQ(*pal.label(1), "grey stone wall");
  EXPECT_EQ(pal.colour(42), (rgb{0, 0xff, 0x10}));
  // An entry without a label gives null, which is why the other labels are asserted before they
  // are dereferenced.
  EXPECT_EQ(pal.label(42), nullptr);
  ASSERT_NE(pal.label(65535), nullptr);
  EXPECT_EQ(*pal.label(65535), "last");
  EXPECT_EQ(pal.colour(2), builtin_colour(2));
  // A later text adds to the earlier one and may change its entries.
  ASSERT_TRUE(pal.parse("1 #000001", &e));
  EXPECT_EQ(pal.colour(1), (rgb{0, 0, 1}));
  EXPECT_EQ(pal.colour(42), (rgb{0, 0xff, 0x10}));
}

TEST(Palette, ABadLineIsItsNumberKindAndTextAndChangesNothing) {
  struct bad_case {
    std::string text;
    int line;
    palette_fault fault;
    const char* shown;
  };
  const bad_case cases[] = {
      {"3 #ffffff\n\n# note\n  70000 #ffffff  \n", 4, palette_fault::bad_value, "70000 #ffffff"},
      {"x #ffffff", 1, palette_fault::bad_value, "x #ffffff"},
      {"0x #ffffff", 1, palette_fault::bad_value, "0x #ffffff"},
      {"3 #fffff\n", 1, palette_fault::bad_colour, "3 #fffff"},
      {"3 ffffff0\n", 1, palette_fault::bad_colour, "3 ffffff0"},
      {"3\n", 1, palette_fault::bad_colour, "3"},
      {"3 #ffffff\r\n0x3 #000000\r\n", 2, palette_fault::repeated_value, "0x3 #000000"},
      {std::string("3 #ffffff\n4 #00\0000 nul\n", 22), 2, palette_fault::bad_colour, ""},
  };
  for (const bad_case& c : cases) {
    palette pal;
    palette_problem e;
    EXPECT_FALSE(pal.parse(c.text, &e)) << c.text;
    EXPECT_EQ(e.line, c.line) << c.text;
    EXPECT_EQ(e.fault, c.fault) << c.text;
    if (*c.shown != 0) {
      EXPECT_EQ(e.text, c.shown) << c.text;
    }
    // Several texts set 3 correctly before the bad line, yet 3 must keep its built-in colour: a
    // parse that fails applies none of its entries.
    EXPECT_EQ(pal.colour(3), builtin_colour(3)) << c.text;
  }
}

}  // namespace
