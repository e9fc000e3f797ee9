// What the page's script calls: the opened file and the palette as objects,
// the rest as plain values. The script holds no knowledge of the format;
// everything it shows comes from here.
#include <emscripten/bind.h>

#include <cerrno>
#include <string>

#include "opened_file.hpp"
#include "compare.hpp"
#include "picking.hpp"
#include "pictures.hpp"
#include "reading.hpp"

using namespace emscripten;
using viewer::opened_file;
using viewer::page_palette;

namespace {

std::string fault_of(const opened_file& f) { return f.fault(); }
std::string message_of(const opened_file& f) { return f.message(); }
std::string name_of(const opened_file& f) { return f.name(); }

val picture_of(opened_file& f, int slot, int scale, int planes, const page_palette& pal, bool marked) {
  return viewer::level_picture_of(f, slot, scale, planes, pal, marked);
}

val thumbnails_of(opened_file& f, int planes, const page_palette& pal) {
  return viewer::draw_thumbnails(f, planes, pal, false);
}
val overview_of(opened_file& f, int planes, const page_palette& pal) {
  return viewer::draw_thumbnails(f, planes, pal, true);
}

// A view of memory, which memory taken later may move: made afresh for each use.
val thumbnail_pixels_of(opened_file& f) {
  return val(typed_memory_view(f.thumbnail_pixels().size(), f.thumbnail_pixels().data()));
}

val compare_with(opened_file& open, opened_file& compared) { return viewer::compare_files(open, compared); }
void forget_comparison(opened_file& open) { open.forget_changes(); }

val extents_of(const opened_file& f) { return viewer::plane_extents(f); }

val cell_of(opened_file& f, int slot, int x, int y, const page_palette& pal) {
  return viewer::cell_readout(f, slot, x, y, pal);
}

int word_of(opened_file& f, int slot, int plane, int x, int y) { return viewer::word_at(f, slot, plane, x, y); }
val pick_of(opened_file& f, int slot, int plane, int word) { return viewer::pick_word(f, slot, plane, word); }

}  // namespace

EMSCRIPTEN_BINDINGS(mavpack_viewer) {
  function("levelFileRefusal", &viewer::level_file_refusal);
  function("headerLength", &viewer::header_length);
  function("paletteSizeRefusal", &viewer::palette_size_refusal);
  // What the page's reader of a file's slices gives for a read outside them.
  constant("EIO", EIO);
  class_<page_palette>("Palette").constructor<>().function("load", &page_palette::load);
  class_<opened_file>("LevelFile")
      .constructor<std::string, std::string>()
      .function("ok", &opened_file::ok)
      .function("fault", &fault_of)
      .function("message", &message_of)
      .function("name", &name_of)
      .function("picture", &picture_of)
      .function("thumbnails", &thumbnails_of)
      .function("overview", &overview_of)
      .function("thumbnailPixels", &thumbnail_pixels_of)
      .function("compare", &compare_with)
      .function("forgetComparison", &forget_comparison)
      .function("cell", &cell_of)
      .function("wordAt", &word_of)
      .function("pick", &pick_of)
      .function("planeExtents", &extents_of);
}
