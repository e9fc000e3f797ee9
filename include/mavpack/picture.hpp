// How a level looks: the colour of each word, palette files that name some
// of them, and a level drawn as RGB or RGBA pixels. Every program that shows
// a level draws it with these rules, so the pictures agree pixel for pixel.
// Encoding the pixels (PNG and so on) is left to the caller.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "mavpack/export.hpp"
#include "mavpack/level_file.hpp"

namespace mavpack {

struct rgb {
  std::uint8_t r, g, b;
  bool operator==(const rgb&) const = default;
};

// Planes that cannot be read are hatched in this colour on black.
constexpr rgb hatch_colour{0xff, 0x00, 0xff};
constexpr rgb hatch_ground{0x00, 0x00, 0x00};
// The frame of a changed cell in a picture of differences, and the colours
// the band round it may take, the most wanted first.
constexpr rgb change_mark_colour{0xff, 0xff, 0xff};
constexpr rgb change_band_colours[] = {
    {0xff, 0xff, 0x00}, {0x00, 0xff, 0xff}, {0xff, 0x00, 0xff}, {0x00, 0xff, 0x00},
    {0xff, 0x80, 0x00}, {0xff, 0x00, 0x00}, {0x00, 0x80, 0xff},
};

// The colour of a word when no palette names it. Stable across runs and
// builds (integer arithmetic only). Value 0 is dark; every other value is
// bright, and neighbouring values get far-apart hues.
MAVPACK_API rgb builtin_colour(std::uint16_t value);

// Why a line of a palette file is refused.
enum class palette_fault {
  none,
  bad_value,       // the first word is no number from 0 to 65535
  bad_colour,      // the second word is not #RRGGBB
  repeated_value,  // the value is listed twice in the same text
};

struct palette_problem {
  palette_fault fault = palette_fault::none;
  int line = 0;      // from 1
  std::string text;  // the line, without leading and trailing blanks
};

// Colours and labels for some words, the built-in colours for the others.
// A palette file holds "VALUE #RRGGBB [label]" lines: VALUE decimal or 0x
// hex; blank lines and lines that begin with # are skipped.
class MAVPACK_API palette {
 public:
  // The entry for value, else builtin_colour(value).
  rgb colour(std::uint16_t value) const;
  // Null when no label was given for value.
  const std::string* label(std::uint16_t value) const;

  // Adds the entries of a palette file's text on top of what was there.
  // False with *error for the first bad line; the palette is unchanged then.
  bool parse(std::string_view text, palette_problem* error);

 private:
  struct entry {
    rgb colour;
    std::string label;  // empty: none given
  };
  std::map<std::uint16_t, entry> entries_;
};

// Which planes a picture shows, W, S and I.
struct plane_set {
  bool on[num_planes] = {true, true, true};
};

// What one cell shows when it has room for a single colour: the info plane
// where it is non-zero, else the objects plane where non-zero, else the
// ground (walls plane). Hatched when the plane it would come from cannot be
// read; the walls plane off gives value 0.
enum class hatch { none, stripe, gap };
struct cell_look {
  int plane = 0;
  std::uint16_t value = 0;
  hatch hatched = hatch::none;  // stripe: hatch_colour, gap: hatch_ground
};
MAVPACK_API cell_look top_cell(const level_planes& lp, const plane_set& planes, int x, int y);

enum class pixel_format {
  rgb,   // 3 bytes a pixel
  rgba,  // 4 bytes a pixel; every pixel drawn is opaque (alpha 255)
};
constexpr std::size_t pixel_size(pixel_format f) { return f == pixel_format::rgb ? 3 : 4; }

// Pixels the caller owns: width × height, rows top to bottom, no padding.
// Writes outside it are clipped.
struct pixel_view {
  std::uint8_t* pixels = nullptr;
  std::uint32_t width = 0, height = 0;
  pixel_format format = pixel_format::rgb;

  MAVPACK_API void set(std::uint32_t x, std::uint32_t y, rgb c) const;
  MAVPACK_API rgb at(std::uint32_t x, std::uint32_t y) const;
  MAVPACK_API void fill_rect(std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h, rgb c) const;
};

// Pixels of their own, for callers that want them returned.
struct picture {
  std::uint32_t width = 0, height = 0;
  pixel_format format = pixel_format::rgb;
  std::vector<std::uint8_t> pixels;
  pixel_view view() { return {pixels.data(), width, height, format}; }
};

// The level at scale (1 and up) pixels a cell, with its top-left corner at
// (x0, y0) of out. Walls colour the whole cell; from scale 3 up, a non-zero
// objects value is a square in the middle of the cell (inset by a quarter
// of the cell, at least one pixel) and a non-zero info value a one-pixel
// frame round it, so the ground still shows; at scale 1 and 2 the cell
// takes the colour of its top value. A plane that cannot be read is drawn
// as diagonal magenta stripes: wide ones on black for the ground, thin
// sparse ones across the whole level for the others.
MAVPACK_API void draw_level(const level_planes& lp, const plane_set& planes, const palette& pal, int scale,
                            const pixel_view& out, std::uint32_t x0 = 0, std::uint32_t y0 = 0);
// The same into a picture of 128 × scale pixels a side.
MAVPACK_API picture level_picture(const level_planes& lp, const plane_set& planes, const palette& pal, int scale,
                                  pixel_format format = pixel_format::rgb);

// Marks changes on a level drawn at scale with its corner at (x0, y0): each
// cell whose changed[y * 128 + x] is set gets a one-pixel white frame and
// keeps its look inside it; the others are darkened to a quarter so that the
// changes stand out. Then every pixel of the level within
// change_band_width(scale) of a changed cell, and in none, takes the
// picture's change_band_colour(): a band over the neighbours, so that a
// single changed cell on a large picture is seen at a glance.
// changed holds one entry a cell (plane_words).
MAVPACK_API void mark_changed_cells(const std::vector<bool>& changed, int scale, const pixel_view& out,
                                    std::uint32_t x0 = 0, std::uint32_t y0 = 0);
// A quarter of a cell, and never less than 2 pixels: at 1 pixel a cell, one
// changed cell is the middle of 5 × 5 pixels.
constexpr std::uint32_t change_band_width(int scale) {
  return scale / 4 > 2 ? static_cast<std::uint32_t>(scale / 4) : 2;
}
// For a level drawn at scale at (x0, y0) of pic and not marked yet: of
// change_band_colours, the one farthest (by squared distance in RGB) from
// its nearest among the colours of the unchanged cells, as drawn and as
// darkened, and the white of the frames; of equally far ones, the first.
// What the changed cells show does not count, so that the colour is the same
// whichever side's words they are drawn with.
MAVPACK_API rgb change_band_colour(const std::vector<bool>& changed, int scale, const pixel_view& pic,
                                   std::uint32_t x0 = 0, std::uint32_t y0 = 0);

// RGB pixels as opaque RGBA ones, for a caller that draws in RGB once and
// shows the picture where RGBA is wanted.
MAVPACK_API std::vector<std::uint8_t> rgba_of_rgb(const std::uint8_t* rgb_pixels, std::size_t pixel_count);

}  // namespace mavpack
