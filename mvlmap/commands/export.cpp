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
#include "support/output_names.hpp"
#include "support/progress.hpp"
#include "support/selection.hpp"
#include "tiled/export_levels.hpp"
#include "tiled/tiled_map.hpp"
#include "tiled/tiled_names.hpp"

using namespace mavpack;

namespace mvlmap {

namespace {

struct export_args {
  std::vector<std::string> files;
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

// What a run does with each file, once the command line is read: several
// levels into a directory, or one level as a map.
struct export_plan {
  bool several = false;
  std::vector<int> slots;  // several: the chosen ones, none for every used level
  int slot = 0;            // else the one
  bool into_dir = false;   // the one map under its default name in out
  std::string out;
  palette colours;

  // The map of one level of file.
  std::string map_path(const std::string& file) const {
    return out.empty() ? level_map_name(file, slot, "") : into_dir ? level_map_name(file, slot, out) : out;
  }
  // Names that each file writes and no other file may: its world and
  // tileset picture, or its map and that map's picture.
  std::vector<std::string> outputs(const std::string& file) const {
    const std::string first = several ? level_world_name(file, out) : map_path(file);
    return {first, tileset_image_path(first)};
  }
};

// The plan, or false with the line that says what is wrong with the
// command line.
bool plan_of(const export_args& a, export_plan* p, std::string* err) {
  p->out = a.out;
  if (!a.palette_file.empty() && !load_palette(a.palette_file, &p->colours, err)) return false;
  // Into a directory, anything but one slot (a range, a list, no -l at all)
  // is an export of several levels.
  p->into_dir = names_directory(a.out);
  p->several = p->into_dir && !parse_one_level(a.levels, &p->slot, err);
  if (p->several) return parse_levels(a.levels, &p->slots, err);
  if (a.levels.empty()) {
    *err = "-l: give a level slot, or -o DIR to export every used level";
    return false;
  }
  if (!parse_one_level(a.levels, &p->slot, err)) {
    std::vector<int> several;
    if (parse_levels(a.levels, &several, err)) *err += "; several go into a directory, -o DIR";
    return false;
  }
  map_format format{};
  return a.out.empty() || p->into_dir || map_format_of(a.out, &format, err);
}

bool export_file_levels(const std::string& file, const export_plan& p) {
  export_levels_request req;
  req.file = file;
  req.dir = p.out;
  req.slots = p.slots;
  req.colours = p.colours;
  std::optional<progress> line;
  req.progress = [&line](std::size_t, std::size_t total) {
    if (!line) line.emplace("export", total, "maps");
    line->advance();
  };
  const export_levels_result done = export_levels(req);
  line.reset();
  for (const std::string& e : done.errors) report(e);
  return done.ok();
}

bool export_file_map(const std::string& file, const export_plan& p) {
  export_request r;
  r.file = file;
  r.slot = p.slot;
  r.path = p.map_path(file);
  r.make_dir = p.into_dir;
  r.dir = p.out;
  r.colours = p.colours;
  return report_result(export_map(r)) == 0;
}

int run_export(const export_args& a) {
  export_plan p;
  std::string err;
  const output_names_of names = [&p](const std::string& file) { return p.outputs(file); };
  if (!plan_of(a, &p, &err) || !outputs_distinct(a.files, names, &err)) {
    report(err);
    return 1;
  }
  bool ok = true;
  for (const std::string& file : a.files)
    if (!(p.several ? export_file_levels(file, p) : export_file_map(file, p))) ok = false;
  return ok ? 0 : 1;
}

}  // namespace

command_result export_map(const export_request& r) {
  command_result out;
  std::string err;
  map_format format{};
  std::optional<level_file> file;
  map_level lv;
  if (!map_format_of(r.path, &format, &err) || !open_for_reading(r.file, &file, &err) ||
      !header_complete(*file, &err) || !read_map_level(*file, r.slot, &lv, &err) ||
      (r.make_dir && !output_directory(r.dir, "maps", &err)) ||
      !write_tiled_map(lv, r.colours, r.path, export_options{}, &err)) {
    out.lines.push_back(err);
    return out;
  }
  out.ok = true;
  return out;
}

subcommand export_command() {
  return {
      "export", "Write levels as Tiled maps (.tmj or .tmx), several with a Tiled world",
      [](CLI::App& sub) -> command_run {
        auto a = std::make_shared<export_args>();
        sub.add_option("FILE", a->files, "Level files, each one's maps named after it (E1-03.tmj)")->required();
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
