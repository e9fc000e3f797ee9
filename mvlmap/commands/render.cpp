#include "commands/render.hpp"

#include "commands/commands.hpp"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "pictures/draw.hpp"
#include "support/file_write.hpp"
#include "support/progress.hpp"

using namespace mavpack;

namespace mvlmap {

namespace {

// A sheet is drawn and encoded one row of levels at a time, so only that
// row is held: it may take up to this many pixels (192 MiB). A sheet whose
// row would be larger is refused before any memory is taken for it; every
// sheet of up to 100 levels at scale 16 fits.
constexpr std::uint64_t max_band_pixels = 1ull << 26;

bool fits(std::uint64_t w, std::uint64_t h, std::uint64_t band_h, draw_job& job) {
  if (w * band_h <= max_band_pixels) return true;
  job.fail("a sheet of " + std::to_string(w) + "x" + std::to_string(h) +
           " pixels is too large: a row of its levels may take at most " + std::to_string(max_band_pixels) +
           " pixels, this one " + std::to_string(w * band_h) + "; choose a smaller --scale or fewer levels");
  return false;
}

// One picture a level, FILE-NN.png.
void render_each(const render_request& o, draw_job& job, const std::string& base, render_watch& shown,
                 render_result& r) {
  const std::uint32_t side = static_cast<std::uint32_t>(map_side * o.scale);
  std::string err;
  for (int lvl : job.levels) {
    const level_planes lp = read_for_drawing(job, lvl);
    image img(side, side);
    draw_level(lp, job.planes, job.pal, o.scale, img.view());
    char suffix[8];
    std::snprintf(suffix, sizeof suffix, "-%02d.png", lvl);
    if (write_png(img, base + suffix, &err))
      r.written.push_back(base + suffix);
    else
      job.fail(err, lvl);
    shown.drawn();
  }
}

// Every level on one sheet, FILE.png: a grid about as wide as it is high,
// one cell's width of background between the levels, in the order of their
// slots.
void render_sheet(const render_request& o, draw_job& job, const std::string& base, render_watch& shown,
                  render_result& r) {
  const std::uint32_t side = static_cast<std::uint32_t>(map_side * o.scale);
  const std::uint32_t count = static_cast<std::uint32_t>(job.levels.size());
  std::uint32_t cols = 1;
  while (cols * cols < count) ++cols;
  const std::uint32_t rows = (count + cols - 1) / cols;
  const std::uint32_t gap = static_cast<std::uint32_t>(o.scale);
  const std::uint64_t width = std::uint64_t{cols} * side + (cols - 1) * gap;
  const std::uint64_t height = std::uint64_t{rows} * side + (rows - 1) * gap;
  if (!fits(width, height, side, job)) return;
  std::string err;
  std::unique_ptr<png_writer> png = png_writer::start(base + ".png", static_cast<std::uint32_t>(width),
                                                      static_cast<std::uint32_t>(height), &err);
  bool ok = png != nullptr;
  image band(static_cast<std::uint32_t>(width), side);
  const image gap_rows(static_cast<std::uint32_t>(width), gap, sheet_background);
  // Every level is still read when the picture has failed, so that each
  // plane's problem is reported as before.
  for (std::uint32_t row = 0; row < rows; ++row) {
    if (ok && row > 0) ok = png->add_rows(gap_rows, &err);
    band.fill_rect(0, 0, band.width, band.height, sheet_background);
    for (std::uint32_t k = row * cols; k < count && k < (row + 1) * cols; ++k) {
      const level_planes lp = read_for_drawing(job, job.levels[k]);
      draw_level(lp, job.planes, job.pal, o.scale, band.view(), (k % cols) * (side + gap), 0);
      shown.drawn();
    }
    if (ok) ok = png->add_rows(band, &err);
  }
  if (ok) ok = png->finish(&err);
  if (ok)
    r.written.push_back(base + ".png");
  else
    job.fail(err);
}

struct no_watch final : render_watch {
  void start(std::size_t) override {}
  void drawn() override {}
};

// The progress line on standard error, from the moment the count is known.
struct progress_watch final : render_watch {
  std::optional<progress> line;
  void start(std::size_t levels) override { line.emplace("render", levels, "levels"); }
  void drawn() override { line->advance(); }
};

int run_render(const render_request& request) {
  render_result r;
  {
    progress_watch watch;
    r = render_levels(request, &watch);
  }
  for (const draw_problem& p : r.problems) report(p.line);
  return r.ok() ? 0 : 1;
}

}  // namespace

render_result render_levels(const render_request& request, render_watch* watch) {
  render_result r;
  draw_job job;
  std::string err;
  // The directory is made once the level file is known to be one.
  if (start_drawing(request.drawing, &job) && !output_directory(request.out_dir, "pictures", &err)) job.fail(err);
  if (job.levels.empty() || !err.empty()) {
    r.problems = std::move(job.problems);
    return r;
  }
  const std::string base = request.out_dir + "/" + file_stem(request.drawing.file);
  no_watch none;
  render_watch& shown = watch != nullptr ? *watch : none;
  shown.start(job.levels.size());
  if (request.sheet)
    render_sheet(request, job, base, shown, r);
  else
    render_each(request, job, base, shown, r);
  r.problems = std::move(job.problems);
  return r;
}

subcommand render_command() {
  return {"render", "Draw levels as PNG pictures", [](CLI::App& sub) -> command_run {
            auto o = std::make_shared<render_request>();
            sub.add_option("FILE", o->drawing.file, "Level file")->required();
            sub.add_option("-l,--level", o->drawing.levels,
                           "Level slot or range (0-9); repeatable; default every used level");
            sub.add_option("-o,--output", o->out_dir, "Directory for the pictures (default: current)");
            sub.add_option("--scale", o->scale, "Pixels a cell, 1 to 32 (default 4)")->check(CLI::Range(1, 32));
            sub.add_option("--planes", o->drawing.planes, "Planes to draw, of W, S and I (default W,S,I)");
            sub.add_option("--palette", o->drawing.palette_file, "File of VALUE #RRGGBB [label] lines");
            sub.add_flag("--sheet", o->sheet, "Every chosen level on one picture, FILE.png");
            return [o] { return run_render(*o); };
          }};
}

}  // namespace mvlmap
