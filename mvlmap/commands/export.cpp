#include "commands/export.hpp"

#include "commands/commands.hpp"

#include <CLI/CLI.hpp>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <optional>

#include "mavpack/level_file.hpp"
#include "support/file_write.hpp"
#include "support/progress.hpp"
#include "support/selection.hpp"
#include "tiled/export_levels.hpp"
#include "tiled/tiled_map.hpp"
#include "tiled/tiled_names.hpp"

using namespace mavpack;

namespace mvlmap {

namespace {

struct export_args {
  std::string file;
  std::vector<std::string> levels;
  std::string out;
  std::string palette_file;
};

bool is_directory(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// -o names a directory when it is one, or when nothing has the name yet
// and it reads as a directory's: it ends in "/", or its last component has
// no extension ("levels", not "four.png"). A missing one is made once the
// levels have been read.
bool names_directory(const std::string& out) {
  if (out.empty()) return false;
  if (is_directory(out)) return true;
  struct stat st {};
  if (lstat(out.c_str(), &st) == 0 || errno != ENOENT) return false;
  const std::size_t slash = out.rfind('/');
  return slash == out.size() - 1 || out.find('.', slash == std::string::npos ? 0 : slash + 1) == std::string::npos;
}

int run_export_levels(const export_args& a) {
  std::string err;
  export_levels_request req;
  req.file = a.file;
  req.dir = a.out;
  if (!parse_levels(a.levels, &req.slots, &err) ||
      (!a.palette_file.empty() && !load_palette(a.palette_file, &req.colours, &err))) {
    report(err);
    return 1;
  }
  std::optional<progress> line;
  req.progress = [&line](std::size_t, std::size_t total) {
    if (!line) line.emplace("export", total, "maps");
    line->advance();
  };
  const export_levels_result done = export_levels(req);
  for (const std::string& e : done.errors) report(e);
  return done.ok() ? 0 : 1;
}

int run_export(const export_args& a) {
  std::string err;
  int slot = 0;
  // Into a directory, anything but one slot (a range, a list, no -l at all)
  // is an export of several levels.
  const bool into_dir = names_directory(a.out);
  if (into_dir && !parse_one_level(a.levels, &slot, &err)) return run_export_levels(a);
  if (a.levels.empty()) {
    report("-l: give a level slot, or -o DIR to export every used level");
    return 1;
  }
  if (!parse_one_level(a.levels, &slot, &err)) {
    std::vector<int> several;
    report(parse_levels(a.levels, &several, &err) ? err + "; several go into a directory, -o DIR" : err);
    return 1;
  }
  // A directory takes the default name; anything else is the map's own name.
  export_request r;
  r.file = a.file;
  r.slot = slot;
  r.path = a.out.empty() ? level_map_name(a.file, slot, "")
           : into_dir    ? level_map_name(a.file, slot, a.out)
                         : a.out;
  r.make_dir = into_dir;
  r.dir = a.out;
  r.palette_file = a.palette_file;
  return report_result(export_map(r));
}

}  // namespace

command_result export_map(const export_request& r) {
  command_result out;
  std::string err;
  map_format format{};
  palette pal;
  std::optional<level_file> file;
  map_level lv;
  if (!map_format_of(r.path, &format, &err) ||
      (!r.palette_file.empty() && !load_palette(r.palette_file, &pal, &err)) ||
      !open_for_reading(r.file, &file, &err) || !header_complete(*file, &err) ||
      !read_map_level(*file, r.slot, &lv, &err) || (r.make_dir && !output_directory(r.dir, "maps", &err)) ||
      !write_tiled_map(lv, pal, r.path, export_options{}, &err)) {
    out.lines.push_back(err);
    return out;
  }
  out.ok = true;
  return out;
}

subcommand export_command() {
  return {"export", "Write levels as Tiled maps (.tmj or .tmx), several with a Tiled world",
          [](CLI::App& sub) -> command_run {
            auto a = std::make_shared<export_args>();
            sub.add_option("FILE", a->file, "Level file")->required();
            sub.add_option("-l,--level", a->levels,
                           "Level slot (0-99); with -o DIR also a range (0-9) or list (1,4,7), repeatable; "
                           "default with -o DIR every used level")
                ->delimiter(',');
            sub.add_option("-o,--output", a->out,
                           "Map file (.tmj or .tmx) or a directory for FILE-NN.tmj, and for several levels "
                           "FILE-tiles.png and FILE.world (default: ./FILE-NN.tmj)");
            sub.add_option("--palette", a->palette_file, "File of VALUE #RRGGBB [label] lines");
            return [a] { return run_export(*a); };
          }};
}

}  // namespace mvlmap
