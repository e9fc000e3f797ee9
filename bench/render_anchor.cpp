// The anchor of the render benchmark: the same drawing as `mvlmap render`,
// on the same code, with the picture encoded at the PNG encoder's default
// settings and held whole, as a sheet was before it was written a row of
// levels at a time. Also compares the pixels of two pictures.
//
//   render_anchor FILE LEVEL SCALE OUT.png     one level
//   render_anchor FILE sheet SCALE OUT.png     every used level on a sheet, labelled
//   render_anchor --same A.png B.png           exit 0 when the pixels agree
#include <spng.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "pictures/draw.hpp"
#include "pictures/draw_job.hpp"
#include "pictures/png_image.hpp"
#include "pictures/sheet.hpp"
#include "support/file_write.hpp"

using namespace mavpack;
using namespace mvlmap;

namespace {

bool write_at_defaults(const image& img, const std::string& path) {
  std::unique_ptr<spng_ctx, decltype(&spng_ctx_free)> ctx(spng_ctx_new(SPNG_CTX_ENCODER), &spng_ctx_free);
  spng_ihdr ihdr{};
  ihdr.width = img.width;
  ihdr.height = img.height;
  ihdr.bit_depth = 8;
  ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR;
  int rc = spng_set_option(ctx.get(), SPNG_ENCODE_TO_BUFFER, 1);
  if (rc == 0) rc = spng_set_ihdr(ctx.get(), &ihdr);
  if (rc == 0)
    rc = spng_encode_image(ctx.get(), img.pixels.data(), img.pixels.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
  std::size_t len = 0;
  std::unique_ptr<void, decltype(&std::free)> buf(rc == 0 ? spng_get_png_buffer(ctx.get(), &len, &rc) : nullptr,
                                                  &std::free);
  std::string err;
  std::unique_ptr<new_file> file = buf ? write_beside(path, buf.get(), len, &err) : nullptr;
  if (!file || !put_in_place(*file, path, &err)) {
    std::fprintf(stderr, "render_anchor: %s\n", buf ? err.c_str() : spng_strerror(rc));
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5 && !(argc == 4 && std::string(argv[1]) == "--same")) {
    std::fprintf(stderr, "usage: render_anchor FILE LEVEL|sheet SCALE OUT.png | --same A.png B.png\n");
    return 2;
  }
  std::string err;
  if (argc == 4) {
    image a, b;
    if (!read_png(argv[2], &a, &err) || !read_png(argv[3], &b, &err)) {
      std::fprintf(stderr, "render_anchor: %s\n", err.c_str());
      return 2;
    }
    return a.width == b.width && a.height == b.height && a.pixels == b.pixels ? 0 : 1;
  }
  const bool sheet = std::string(argv[2]) == "sheet";
  draw_options request;
  request.file = argv[1];
  if (!sheet) request.levels = {argv[2]};
  draw_job job;
  if (!start_drawing(request, &job)) return 1;
  const int scale = std::atoi(argv[3]);
  if (!sheet) {
    const auto side = static_cast<std::uint32_t>(map_side * scale);
    image img(side, side);
    draw_level(read_for_drawing(job, job.levels[0]), job.planes, job.pal, scale, img.view());
    return write_at_defaults(img, argv[4]) ? 0 : 1;
  }
  std::vector<std::string> labels;
  for (int lvl : job.levels) labels.push_back(sheet_label(lvl, job.file->level(lvl)));
  const sheet_layout at = sheet_layout_of(labels, scale);
  image img(static_cast<std::uint32_t>(at.width), static_cast<std::uint32_t>(at.height), sheet_background);
  for (std::size_t k = 0; k < labels.size(); ++k) {
    const auto y = static_cast<std::uint32_t>(k / at.cols) * (at.band_height() + at.gap);
    draw_level(read_for_drawing(job, job.levels[k]), job.planes, job.pal, scale, img.view(), at.x_of(k), y);
    draw_label(img, at.x_of(k), y, at, labels[k]);
  }
  return write_at_defaults(img, argv[4]) ? 0 : 1;
}
