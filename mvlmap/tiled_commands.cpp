#include "tiled_commands.hpp"

#include <CLI/CLI.hpp>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "backup_option.hpp"
#include "export_levels.hpp"
#include "level_edit.hpp"
#include "library_reporter.hpp"
#include "selection.hpp"
#include "tiled_map.hpp"
#include "tiled_names.hpp"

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

int run_export_levels(const export_args& a) {
  std::string err;
  levels_export req;
  req.file = a.file;
  req.dir = a.out;
  if (!parse_levels(a.levels, &req.slots, &err) ||
      (!a.palette_file.empty() && !req.colours.load(a.palette_file, &err))) {
    report(err);
    return 1;
  }
  const levels_export_result done = export_levels(req);
  for (const std::string& e : done.errors) report(e);
  return done.ok() ? 0 : 1;
}

int run_export(const export_args& a) {
  std::string err;
  int slot = 0;
  // Into a directory, anything but one slot (a range, a list, no -l at all)
  // is an export of several levels.
  const bool into_dir = !a.out.empty() && is_directory(a.out);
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
  const std::string path = a.out.empty() ? level_map_name(a.file, slot, "")
                           : into_dir    ? level_map_name(a.file, slot, a.out)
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
  map_level lv;
  if (!read_map_level(*file, slot, &lv, &err) || !write_tiled_map(lv, pal, path, export_options{}, &err)) {
    report(err);
    return 1;
  }
  return 0;
}

struct import_args {
  std::string file;
  std::string level;
  std::string map;
  bool raw = false;
  bool compressed = false;
  std::optional<std::string> name;
  std::optional<std::string> tag;
  std::size_t backup_given = 0;
  std::string backup;  // the last --backup's CONTROL
};

bool parse_tag(const std::string& text, std::uint32_t* out) {
  std::string_view s = text;
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) s.remove_prefix(2);
  std::uint32_t v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, 16);
  if (s.empty() || ec != std::errc() || end != s.data() + s.size()) return false;
  *out = v;
  return true;
}

int run_import(const import_args& a) {
  std::string err;
  replace_options options;
  if (!choose_backup_control(a.backup_given, a.backup, std::getenv("VERSION_CONTROL"), &options.backup, &err)) {
    report(err);
    return 1;
  }
  level_import req;
  if (!parse_one_level({a.level}, &req.slot, &err)) {
    report(err);
    return 1;
  }
  if (a.tag) {
    std::uint32_t tag = 0;
    if (!parse_tag(*a.tag, &tag)) {
      report("--tag " + *a.tag + ": not a hexadecimal number of up to 32 bits");
      return 1;
    }
    req.tag = tag;
  }
  if (a.name) {
    if (a.name->size() > name_size) {
      report("--name: longer than " + std::to_string(name_size) + " bytes");
      return 1;
    }
    req.name.emplace();
    std::copy(a.name->begin(), a.name->end(), req.name->begin());
  }
  // The whole map is judged before the level file is opened.
  imported_map map;
  if (!read_tiled_map(a.map, &map, &err)) {
    report(err);
    return 1;
  }
  if (map.properties.slot && *map.properties.slot != req.slot)
    report(a.map + ": " + prop_slot + " is " + std::to_string(*map.properties.slot) + "; imported into level " +
           std::to_string(req.slot) + " as -l says");
  for (int p = 0; p < num_planes; ++p) {
    if (map.planes[p].size() != plane_words) {
      report(a.map + ": layer " + plane_letter(p) + " does not hold 128 × 128 cells");
      return 1;
    }
    req.words[p] = map.planes[p];
  }
  req.map_tag = map.properties.RLEWtag;
  req.map_specials = map.properties.MapSpecials;
  req.map_crc = map.properties.CRC;
  req.map_names_level = map.properties.name || map.properties.name_bytes;
  std::string name_err;
  std::array<std::uint8_t, name_size> map_name{};
  if (resolve_name(map.properties, &map_name, &name_err)) req.map_name = map_name;
  req.storage = a.raw ? import_storage::raw : a.compressed ? import_storage::compressed : import_storage::as_stored;

  // The library's reasons (why the file fails its checks, a run that holds
  // it) come before the line that says the file is not changed.
  library_reporter rep(a.file);
  locked_opening opened = open_locked_level_file(a.file, {}, rep);
  if (!opened.file && opened.special != nullptr) {
    report(a.file + ": not changed: is " + opened.special + ", not a level file");
    return 1;
  }
  if (!opened.file) {
    report(a.file + ": not changed: it cannot be opened for writing a level into it");
    return 1;
  }
  const std::string where = a.file + ": level " + std::to_string(req.slot);
  const import_plan plan = plan_import(opened.file->header(), req);
  switch (plan.refusal) {
    case import_refusal::none: break;
    case import_refusal::empty_slot_without_tag:
      report(where + ": slot is empty and the map has no " + prop_rlewtag + " property; give --tag");
      return 1;
    case import_refusal::empty_slot_without_name:
      report(where + ": slot is empty and " + name_err + "; give --name");
      return 1;
    case import_refusal::map_name_unusable:
      report(a.map + ": " + name_err);
      return 1;
    case import_refusal::plane_size:
      report(a.map + ": layer " + plane_letter(plan.plane) + " does not hold 128 × 128 cells");
      return 1;
  }
  // A name of its own, so that nothing else writing beside the file (an
  // export, another import) shares it.
  options.naming = tmp_naming::unique;
  backup_registry backups;
  const edit_result done = apply_level_edit(*opened.file, level_edit{{plan.change}}, backups, rep, options);
  switch (done.status) {
    case edit_status::written: break;
    case edit_status::unchanged:
      report(where + ": not changed: it already holds this map, stored and recorded the same way");
      return 0;
    case edit_status::refused:
      report(where + ": not changed: " + done.problem);
      return 1;
    case edit_status::failed:
      report(where + ": not changed: the new file could not be written or put in place");
      return 1;
  }
  if (done.check[req.slot] == check_value_fate::recomputed)
    report(where + ": check value recomputed: it was the check value of the old planes");
  else if (done.check[req.slot] == check_value_fate::kept)
    report(where + ": check value kept: it was not the check value of the old planes");
  return 0;
}

}  // namespace

subcommand export_command() {
  return {"export", "Write levels as Tiled maps (.tmj or .tmx), several with a Tiled world", [](CLI::App& sub) -> command_run {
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

subcommand import_command() {
  return {"import", "Put a Tiled map's layers into one level slot of a level file",
          [](CLI::App& sub) -> command_run {
            auto a = std::make_shared<import_args>();
            sub.add_option("FILE", a->file, "Level file, replaced in place (old file kept as --backup says)")->required();
            sub.add_option("-l,--level", a->level, "Level slot (0-99)")->required();
            sub.add_option("MAP", a->map, "Tiled map (.tmj or .tmx)")->required();
            CLI::Option* raw = sub.add_flag("--raw", a->raw, "Store the planes raw");
            sub.add_flag("--compressed", a->compressed, "Store the planes compressed")->excludes(raw);
            sub.add_option("--name", a->name, "Level name (up to 24 bytes), instead of the map's");
            sub.add_option("--tag", a->tag, "RLEW tag (hex), instead of the level's or the map's");
            CLI::Option* backup = add_backup_option(sub, &a->backup);
            return [a, backup] {
              a->backup_given = backup->count();
              return run_import(*a);
            };
          }};
}
