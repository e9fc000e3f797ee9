/*
 * Turns one slot of a level file into a Tiled map file. The slot number, the output path, the map
 * format and the palette are settled before the level file is opened, so bad values for them are
 * refused without reading it. Then the header's fields and the planes are gathered into one
 * map_level, which is written in a single call. A step that fails reports its reason and ends the
 * run with status 1.
 */
#include "export_command.hpp"

#include <CLI/CLI.hpp>
#include <sys/stat.h>

#include <cstdio>
#include <memory>

#include "level_file.hpp"
#include "selection.hpp"
#include "tiled_map.hpp"
#include "tiled_names.hpp"

namespace {

struct export_args {
  std::string file;
  std::string level;
  std::string out;
  std::string palette_file;
};

// "E1-03.tmj" in dir.
std::string default_map_name(const std::string& file, int slot, const std::string& dir) {
  char suffix[16];
  std::snprintf(suffix, sizeof suffix, "-%02d.tmj", slot);
  // An empty dir leaves the name relative to the working directory, with no leading slash.
  return (dir.empty() ? "" : dir + "/") + file_stem(file) + suffix;
}

// stat follows links, so a link to a directory counts as one. A path that does not exist does not,
// and is then taken as the map's own name.
bool is_directory(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int run_export(const export_args& a) {
  std::string err;
  int slot = 0;
  if (!parse_one_level({a.level}, &slot, &err)) {
    report(err);
    return 1;
  }
  // A directory takes the default name; anything else is the map's own name.
  const std::string path = a.out.empty()        ? default_map_name(a.file, slot, "")
                           : is_directory(a.out) ? default_map_name(a.file, slot, a.out)
                                                 : a.out;
  map_format format{};
  palette pal;
  if (!map_format_of(path, &format, &err) || (!a.palette_file.empty() && !pal.load(a.palette_file, &err))) {
    report(err);
    return 1;
  }
  std::optional<level_file> file;
  if (!open_for_reading(a.file, &file, &err) || !header_complete(*file, &err)) {
    report(err);
    return 1;
  }
  const MVLMAP& m = file->level(slot);
  if (!level_used(m)) {
    report(a.file + ": level " + std::to_string(slot) + ": slot is empty");
    return 1;
  }
  const level_planes lp = read_level_planes(*file, slot);
  map_level lv;
  // One unreadable plane ends the export here, before anything is written.
  for (int p = 0; p < num_planes; ++p) {
    if (!lp.planes[p].ok) {
      report(a.file + ": level " + std::to_string(slot) + ": plane " + plane_letter(p) + " " +
             lp.planes[p].problem);
      return 1;
    }
    lv.planes[p] = lp.planes[p].words;
  }
  lv.slot = slot;
  // All name_size bytes are copied as they stand, with no stop at a null byte.
  std::copy(m.Name, m.Name + name_size, lv.Name.begin());
  lv.RLEWtag = m.RLEWtag;
  lv.MapSpecials = m.MapSpecials;
  lv.CRC = m.CRC;
  if (!write_tiled_map(lv, pal, path, export_options{}, &err)) {
    report(err);
    return 1;
  }
  return 0;
}

}  // namespace

subcommand export_command() {
  return {"export", "Write one level as a Tiled map (.tmj or .tmx)", [](CLI::App& sub) -> command_run {
            auto a = std::make_shared<export_args>();
            sub.add_option("FILE", a->file, "Level file")->required();
            sub.add_option("-l,--level", a->level, "Level slot (0-99)")->required();
            sub.add_option("-o,--output", a->out,
                           "Map file (.tmj or .tmx) or a directory for FILE-NN.tmj (default: ./FILE-NN.tmj)");
            sub.add_option("--palette", a->palette_file, "File of VALUE #RRGGBB [label] lines");
            return [a] { return run_export(*a); };
          }};
}
