/*
 * Runs the render subcommand: render_command binds the options, and run_render checks them, opens
 * the level file and draws. Without --sheet each level gets a picture of its own; with it they
 * share one image, placed in a grid. Problems are reported as they arise, and those of a single
 * plane or level only set failed, so the remaining levels are still drawn and the exit status
 * becomes 1.
 */
#include "render.hpp"

#include <CLI/CLI.hpp>
#include <sys/stat.h>

#include <cstdio>
#include <memory>

#include "draw.hpp"

namespace {

struct render_options {
  std::string file;
  std::vector<std::string> levels;
  std::string out_dir = ".";
  int scale = 4;
  std::string planes = "W,S,I";
  std::string palette_file;
  bool sheet = false;
};

// Larger pictures are refused before any memory is taken for them.
constexpr std::uint64_t max_pixels = 1ull << 26;

// Reads the level and reports each chosen plane that cannot be drawn, once.
level_planes read_and_report(level_file& file, int lvl, const plane_set& planes, bool* failed) {
  level_planes lp = read_level_planes(file, lvl);
  for (int p = 0; p < num_planes; ++p) {
    // Planes that were not chosen stay silent even when unreadable, and do not affect the exit
    // status.
    if (!planes.on[p] || lp.planes[p].ok) continue;
    report(file.path + ": level " + std::to_string(lvl) + ", plane " + plane_letter(p) + ": " +
           lp.planes[p].problem + "; drawn hatched");
    *failed = true;
  }
  return lp;
}

bool fits(std::uint64_t w, std::uint64_t h) {
  // The limit itself is allowed: 8192 by 8192 is exactly 1 << 26 pixels, while one more column is
  // refused.
  if (w * h <= max_pixels) return true;
  report("a picture of " + std::to_string(w) + "x" + std::to_string(h) +
         " pixels is too large; choose a smaller --scale or fewer levels");
  return false;
}

int run_render(const render_options& o) {
  std::vector<int> wanted;
  plane_set planes;
  palette pal;
  std::string err;
  // Evaluated left to right up to the first failure, so err holds one message. The palette is
  // loaded only if a file was named.
  if (!parse_levels(o.levels, &wanted, &err) || !parse_planes(o.planes, &planes, &err) ||
      (!o.palette_file.empty() && !pal.load(o.palette_file, &err))) {
    report(err);
    return 1;
  }
  struct stat st {};
  // Tested up front, so that a wrong directory is reported once and not again for each picture.
  if (stat(o.out_dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    report(o.out_dir + ": not a directory to write pictures into");
    return 1;
  }
  level_file file;
  if (!open_level_file(o.file, &file, &err) || !header_complete(file, &err)) {
    report(err);
    return 1;
  }
  std::vector<std::string> errors;
  const std::vector<int> levels = chosen_levels(file, wanted, &errors);
  bool failed = !errors.empty();
  for (const std::string& e : errors) report(e);
  // Slots that were refused do not stop the run as long as one level is left. From here on levels
  // has at least one entry.
  if (levels.empty()) return 1;

  const std::uint32_t side = static_cast<std::uint32_t>(map_side * o.scale);
  const std::string base = o.out_dir + "/" + file_stem(o.file);
  if (!o.sheet) {
    for (int lvl : levels) {
      const level_planes lp = read_and_report(file, lvl, planes, &failed);
      image img(side, side);
      draw_level(lp, planes, pal, o.scale, &img, 0, 0);
      // Exactly enough for a two-digit slot: "-07.png" is 7 characters and the closing NUL.
      char suffix[8];
      std::snprintf(suffix, sizeof suffix, "-%02d.png", lvl);
      if (!write_png(img, base + suffix, &err)) {
        report(err);
        // A picture that cannot be written does not keep the next levels from being tried.
        failed = true;
      }
    }
    return failed ? 1 : 0;
  }

  // A grid about as wide as it is high, one cell's width of background
  // between the levels, in the order of their slots.
  const std::uint32_t count = static_cast<std::uint32_t>(levels.size());
  std::uint32_t cols = 1;
  while (cols * cols < count) ++cols;
  // Rounds up: 7 levels give 3 columns and (7 + 2) / 3 = 3 rows, the last with one level.
  const std::uint32_t rows = (count + cols - 1) / cols;
  const std::uint32_t gap = static_cast<std::uint32_t>(o.scale);
  // cols and rows are at least 1 here, so neither subtraction wraps.
  const std::uint64_t width = std::uint64_t{cols} * side + (cols - 1) * gap;
  const std::uint64_t height = std::uint64_t{rows} * side + (rows - 1) * gap;
  // Has to come before the image is made: it bounds the memory taken and the values that are
  // narrowed to 32 bits.
  if (!fits(width, height)) return 1;
  image img(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), sheet_background);
  for (std::uint32_t k = 0; k < count; ++k) {
    const level_planes lp = read_and_report(file, levels[k], planes, &failed);
    // With 3 columns, k = 4 lands in column 1 of row 1, one side + gap from the left and from the
    // top.
    draw_level(lp, planes, pal, o.scale, &img, (k % cols) * (side + gap), (k / cols) * (side + gap));
  }
  if (!write_png(img, base + ".png", &err)) {
    report(err);
    failed = true;
  }
  return failed ? 1 : 0;
}

}  // namespace

subcommand render_command() {
  return {"render", "Draw levels as PNG pictures", [](CLI::App& sub) -> command_run {
            // Shared, because the parser fills these fields through references after this function
            // has returned, and the returned lambda reads them later still.
            auto o = std::make_shared<render_options>();
            sub.add_option("FILE", o->file, "Level file")->required();
            sub.add_option("-l,--level", o->levels, "Level slot or range (0-9); repeatable; default every used level");
            sub.add_option("-o,--output", o->out_dir, "Directory for the pictures (default: current)");
            // The range also keeps scale above 0 and side small enough for the sums in run_render.
            sub.add_option("--scale", o->scale, "Pixels a cell, 1 to 32 (default 4)")->check(CLI::Range(1, 32));
            sub.add_option("--planes", o->planes, "Planes to draw, of W, S and I (default W,S,I)");
            sub.add_option("--palette", o->palette_file, "File of VALUE #RRGGBB [label] lines");
            sub.add_flag("--sheet", o->sheet, "Every chosen level on one picture, FILE.png");
            return [o] { return run_render(*o); };
          }};
}
