#include "commands/render.hpp"

#include "commands/commands.hpp"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pictures/draw.hpp"
#include "pictures/sheet.hpp"
#include "support/file_write.hpp"
#include "support/output_names.hpp"
#include "support/progress.hpp"

using namespace mavpack;

namespace mvlmap {

namespace {

// A sheet is drawn and encoded one row of levels at a time, so only that
// row and its labels are held: it may take up to this many pixels (192
// MiB). A sheet whose row would be larger is refused before any memory is
// taken for it; every sheet of up to 100 levels at scale 16 fits.
constexpr std::uint64_t max_band_pixels = 1ull << 26;

std::string level_suffix(int lvl) {
  char suffix[8];
  std::snprintf(suffix, sizeof suffix, "-%02d.png", lvl);
  return suffix;
}

bool fits(const sheet_layout& at, draw_job& job) {
  const std::uint64_t band = at.width * at.band_height();
  if (band <= max_band_pixels) return true;
  job.fail("a sheet of " + std::to_string(at.width) + "x" + std::to_string(at.height) +
           " pixels is too large: a row of its levels may take at most " + std::to_string(max_band_pixels) +
           " pixels, this one " + std::to_string(band) + "; choose a smaller --scale or fewer levels");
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
    if (write_png(img, base + level_suffix(lvl), &err))
      r.written.push_back(base + level_suffix(lvl));
    else
      job.fail(err, lvl);
    shown.drawn();
  }
}

// One row of places of a sheet: each level's picture, or an empty slot's
// crossed cell, with its label under it.
void draw_sheet_row(const sheet_layout& at, std::uint32_t row, const std::vector<std::string>& labels,
                    draw_job& job, int scale, image& band, render_watch& shown) {
  band.fill_rect(0, 0, band.width, band.height, sheet_background);
  const std::size_t count = job.levels.size();
  for (std::size_t k = std::size_t{row} * at.cols; k < count && k < std::size_t{row + 1} * at.cols; ++k) {
    const int lvl = job.levels[k];
    if (level_used(job.file->level(lvl)))
      draw_level(read_for_drawing(job, lvl), job.planes, job.pal, scale, band.view(), at.x_of(k), 0);
    else
      draw_empty_place(band, at.x_of(k), 0, at);
    draw_label(band, at.x_of(k), 0, at, labels[k]);
    shown.drawn();
  }
}

// Every level on one sheet, FILE.png, laid out as sheet_layout_of() says.
void render_sheet(const render_request& o, draw_job& job, const std::string& base, render_watch& shown,
                  render_result& r) {
  std::vector<std::string> labels;
  for (int lvl : job.levels) labels.push_back(sheet_label(lvl, job.file->level(lvl)));
  const sheet_layout at = sheet_layout_of(labels, o.scale);
  if (!fits(at, job)) return;
  const auto width = static_cast<std::uint32_t>(at.width);
  std::string err;
  std::unique_ptr<png_writer> png =
      png_writer::start(base + ".png", width, static_cast<std::uint32_t>(at.height), &err);
  bool ok = png != nullptr;
  image band(width, at.band_height());
  const image gap_rows(width, at.gap, sheet_background);
  // Every level is still read when the picture has failed, so that each
  // plane's problem is reported as before.
  for (std::uint32_t row = 0; row < at.rows; ++row) {
    if (ok && row > 0) ok = png->add_rows(gap_rows, &err);
    draw_sheet_row(at, row, labels, job, o.scale, band, shown);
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

// "E1.MVL: 10 pictures in r2/", or the one picture's name.
std::string written_words(const render_request& r, const render_result& got) {
  const std::size_t n = got.written.size();
  if (n == 1) return r.drawing.file + ": 1 picture, " + got.written[0];
  return r.drawing.file + ": " + std::to_string(n) + " pictures in " + dir_prefix(r.out_dir);
}

struct render_args {
  std::vector<std::string> files;
  render_request each;  // but its file
  bool quiet = false;
};

int run_render(const render_args& a) {
  draw_choices choices;
  std::string err;
  const output_names_of names = [&a](const std::string& file) {
    return std::vector<std::string>{picture_names(file, a.each)};
  };
  if (!read_choices(a.each.drawing, &choices, &err) || !outputs_distinct(a.files, names, &err)) {
    report(err);
    return 1;
  }
  bool ok = true;
  for (const std::string& file : a.files) {
    render_request one = a.each;
    one.drawing.file = file;
    render_result r;
    {
      progress_watch watch;
      r = render_file(one, choices, &watch);
    }
    for (const draw_problem& p : r.problems) report(p.line);
    if (!a.quiet && !r.written.empty()) report(written_words(one, r));
    ok = ok && r.ok();
  }
  return ok ? 0 : 1;
}

}  // namespace

std::string picture_names(const std::string& file, const render_request& r) {
  return dir_prefix(r.out_dir) + file_stem(file) + (r.sheet ? ".png" : "-NN.png");
}

render_result render_levels(const render_request& request, render_watch* watch) {
  draw_choices choices;
  std::string err;
  if (read_choices(request.drawing, &choices, &err)) return render_file(request, choices, watch);
  render_result r;
  r.problems.push_back({-1, -1, err, err});
  return r;
}

render_result render_file(const render_request& request, const draw_choices& choices, render_watch* watch) {
  render_result r;
  draw_job job;
  std::string err;
  const empty_slots empty = request.sheet ? empty_slots::drawn : empty_slots::refused;
  // The directory is made once the level file is known to be one.
  if (start_drawing(request.drawing.file, choices, empty, &job) &&
      !output_directory(request.out_dir, "pictures", &err))
    job.fail(err);
  if (job.levels.empty() || !err.empty()) {
    r.problems = std::move(job.problems);
    return r;
  }
  const std::string base = dir_prefix(request.out_dir) + file_stem(request.drawing.file);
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
            auto a = std::make_shared<render_args>();
            render_request& o = a->each;
            sub.add_option("FILE", a->files, "Level files, each one's pictures named after it (E1-03.png, E1.png)")
                ->required();
            sub.add_option("-l,--level", o.drawing.levels,
                           "Level slot or range (0-9); repeatable; default every used level");
            sub.add_option("-o,--output", o.out_dir, "Directory for the pictures (default: current)");
            sub.add_option("--scale", o.scale, "Pixels a cell, 1 to 32 (default 4)")->check(CLI::Range(1, 32));
            sub.add_option("--planes", o.drawing.planes, "Planes to draw, of W, S and I (default W,S,I)");
            sub.add_option("--palette", o.drawing.palette_file, "File of VALUE #RRGGBB [label] lines");
            sub.add_flag("--sheet", o.sheet,
                         "Every chosen level on one picture, FILE.png, each with its slot and name; an empty "
                         "slot of -l is a crossed cell");
            sub.add_flag("-q,--quiet", a->quiet, "Say nothing of the pictures written, only of problems");
            return [a] { return run_render(*a); };
          }};
}

}  // namespace mvlmap
