/*
 * Draws levels into pixel buffers owned by the opened file and words the readout of single cells.
 * level_picture_of draws one level at a chosen scale from the kept planes; draw_thumbnails reads
 * each used level in turn and stacks them in one column. Both size the buffer first, wrap it in a
 * pixel_view and draw through that. Planes that cannot be read are reported beside the picture by
 * plane_problems, and inline by cell_readout.
 */
#include "pictures.hpp"

#include <emscripten/val.h>

#include <cstdio>

#include "reading.hpp"
#include "words.hpp"

using emscripten::val;
using namespace mavpack;

namespace viewer {

namespace {

std::string palette_fault_words(palette_fault f) {
  switch (f) {
    case palette_fault::none: return {};
    case palette_fault::bad_value: return "the value is no number from 0 to 65535";
    case palette_fault::bad_colour: return "the colour is not #RRGGBB";
    case palette_fault::repeated_value: return "the value is listed twice";
  }
  return {};
}

std::string hex_word(std::uint16_t w) {
  char text[8];
  // "0x", four digits and the NUL take 7 of the 8 bytes.
  std::snprintf(text, sizeof text, "0x%04x", static_cast<unsigned>(w));
  return text;
}

val plane_problems(const level_planes& lp, const MVLMAP& m) {
  val problems = val::array();
  for (int p = 0; p < num_planes; ++p) {
    const plane_data& d = lp.planes[p];
    if (d.ok) continue;
    val problem = val::object();
    problem.set("plane", std::string(1, plane_letter(p)));
    problem.set("id", plane_fault_id(d));
    problem.set("words", plane_fault_words(d, m));
    problems.call<void>("push", problem);
  }
  return problems;
}

// Mask 5, binary 101, switches on planes 0 and 2 and leaves 1 off. Bits above the last plane are
// ignored.
plane_set planes_of(int plane_mask) {
  plane_set planes;
  for (int p = 0; p < num_planes; ++p) planes.on[p] = (plane_mask >> p & 1) != 0;
  return planes;
}

}  // namespace

std::string page_palette::load(const std::string& text, const std::string& name) {
  // The text is examined before parse() sees it, so a refusal here leaves the palette as it was.
  if (std::string refused = palette_line_refusal(text, name); !refused.empty()) return refused;
  palette_problem error;
  if (palette_.parse(text, &error)) return {};
  return name + ", line " + std::to_string(error.line) + ": " + palette_fault_words(error.fault) + " (" +
         error.text + "); the palette is unchanged.";
}

val level_picture_of(opened_file& file, int slot, int scale, int plane_mask, const page_palette& palette,
                     bool marked) {
  val out = val::object();
  // The slot test must come before planes(), which does not check it. The scale limit bounds the
  // buffer: with 128 cells a side, scale 16 makes 2048 by 2048 pixels.
  if (!file.is_used(slot) || scale < 1 || scale > 16) return out;
  const level_planes& lp = file.planes(slot);
  const plane_set planes = planes_of(plane_mask);
  const std::uint32_t side = static_cast<std::uint32_t>(map_side * scale);
  std::vector<std::uint8_t>& pixels = file.pixels();
  pixels.assign(std::size_t{side} * side * pixel_size(pixel_format::rgba), 0);
  // The view holds a raw pointer, so it is made after assign(), which may move the buffer. Nothing
  // may resize pixels while the view is in use.
  const pixel_view view{pixels.data(), side, side, pixel_format::rgba};
  draw_level(lp, planes, palette.colours(), scale, view);
  // Follows draw_level so that the frames lie on top of the cells.
  if (const std::vector<bool>* changed = file.changes(slot); marked && changed != nullptr)
    mark_changed_cells(*changed, scale, view);
  out.set("width", side);
  out.set("height", side);
  out.set("pixels", val(emscripten::typed_memory_view(pixels.size(), pixels.data())));
  out.set("problems", plane_problems(lp, file.file().level(slot)));
  return out;
}

val draw_thumbnails(opened_file& file, int plane_mask, const page_palette& palette, bool records) {
  val out = val::object();
  // Guards file.file(), which dereferences the file without a check.
  if (!file.ok()) return out;
  const plane_set planes = planes_of(plane_mask);
  const std::vector<int> slots = file.file().used_levels();
  const auto side = static_cast<std::uint32_t>(map_side);
  // With no used levels the height is 0, the pixels are empty and count is 0.
  const auto height = side * static_cast<std::uint32_t>(slots.size());
  std::vector<std::uint8_t>& pixels = file.thumbnail_pixels();
  pixels.assign(std::size_t{side} * height * pixel_size(pixel_format::rgba), 0);
  const pixel_view view{pixels.data(), side, height, pixel_format::rgba};
  val problems = val::array();
  val levels = val::array();
  for (std::uint32_t i = 0; i < slots.size(); ++i) {
    // A local reading, not file.planes(), so drawing the thumbnails does not displace the level
    // kept for the level view.
    const level_planes lp = read_level_planes(file.file(), slots[i]);
    // The last two arguments place the picture: the third used level, i = 2, starts at row 256.
    // Position follows the order in slots, not the slot number.
    draw_level(lp, planes, palette.colours(), 1, view, 0, i * side);
    problems.call<void>("push", plane_problems(lp, file.file().level(slots[i])));
    if (records) levels.call<void>("push", level_record(file.file(), slots[i], lp));
  }
  if (records) out.set("levels", levels);
  out.set("side", side);
  out.set("count", static_cast<std::uint32_t>(slots.size()));
  out.set("problems", problems);
  return out;
}

// Builds one line for all planes, such as "W 0x0001 (label) S 0x0000 I 0x0000". The label appears
// only where the palette has one for the word.
val cell_readout(opened_file& file, int slot, int x, int y, const page_palette& palette) {
  val out = val::object();
  if (!file.is_used(slot) || x < 0 || y < 0 || x >= map_side || y >= map_side) return out;
  const level_planes& lp = file.planes(slot);
  std::string words;
  for (int p = 0; p < num_planes; ++p) {
    const plane_data& d = lp.planes[p];
    if (p > 0) words += ' ';
    words += plane_letter(p);
    words += ' ';
    if (!d.ok) {
      // The fault's id takes the place of the word, so the other planes can still be read out.
      words += "(" + plane_fault_id(d) + ")";
      continue;
    }
    words += hex_word(d.at(x, y));
    if (const std::string* label = palette.colours().label(d.at(x, y))) words += " (" + *label + ")";
  }
  out.set("position", "x " + std::to_string(x) + ", y " + std::to_string(y));
  out.set("words", words);
  return out;
}

}  // namespace viewer
