/*
 * Exports levels of one level file as Tiled maps, with a tileset picture they share and a world
 * file that places them on a grid. export_levels() reads all the levels, builds one tileset from
 * them together, then stages picture, maps and world in that order and puts them in place as one.
 * Errors gather in the result, and its list of written files is filled only after everything is in
 * place.
 */
#include "tiled/export_levels.hpp"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <utility>

#include <nlohmann/json.hpp>

#include "pictures/png_image.hpp"
#include "support/file_write.hpp"
#include "support/library_reporter.hpp"
#include "support/output_names.hpp"
#include "support/selection.hpp"
#include "tiled/tileset.hpp"

using namespace mavpack;
using namespace fact_words;

namespace mvlmap {

namespace {

using ojson = nlohmann::ordered_json;

// A map's side in pixels, and the room left between two maps of the world,
// so that Tiled shows where one level ends and the next begins.
constexpr int map_px = map_side * static_cast<int>(tile_px);
constexpr int world_gap = 4 * static_cast<int>(tile_px);

std::string in_dir(const std::string& dir, const std::string& name) {
  // An empty dir means the current directory, which dir_prefix() would turn into the root.
  return dir.empty() ? name : dir_prefix(dir) + name;
}

std::string file_name_of(const std::string& path) { return std::filesystem::path(path).filename().string(); }

}  // namespace

std::string level_map_name(const std::string& file, int slot, const std::string& dir) {
  char suffix[16];
  // Two digits make names sort in slot order: slot 7 of E1.MVL gives E1-07.tmj.
  std::snprintf(suffix, sizeof suffix, "-%02d.tmj", slot);
  return in_dir(dir, file_stem(file) + suffix);
}

std::string level_world_name(const std::string& file, const std::string& dir) {
  return in_dir(dir, file_stem(file) + ".world");
}

// Planes are copied as they pass, so after a false return *out may be partly filled.
bool read_map_level(level_file& file, int slot, map_level* out, std::string* err) {
  const MVLMAP& m = file.level(slot);
  const std::string where = file.path() + ": level " + std::to_string(slot) + ": ";
  if (!level_used(m)) {
    *err = where + "slot is empty";
    return false;
  }
  const level_planes lp = read_level_planes(file, slot);
  for (int p = 0; p < num_planes; ++p) {
    if (!lp.planes[p].ok) {
      *err = where + "plane " + plane_letter(p) + " " + plane_fault_words(lp.planes[p], file.level(slot));
      return false;
    }
    out->planes[p] = lp.planes[p].words;
  }
  out->slot = slot;
  // All name_size bytes are copied, with no stop at a zero byte.
  std::copy(m.Name, m.Name + name_size, out->Name.begin());
  out->RLEWtag = m.RLEWtag;
  out->MapSpecials = m.MapSpecials;
  out->CRC = m.CRC;
  return true;
}

// Places map k row by row on the smallest square grid that holds count maps. With 5 maps there are
// 3 columns, so k = 4 lands in column 1, row 1. Starting cols at 1 keeps the division valid for a
// count of 0.
world_place world_place_of(std::size_t k, std::size_t count) {
  std::size_t cols = 1;
  while (cols * cols < count) ++cols;
  return {static_cast<int>(k % cols) * (map_px + world_gap), static_cast<int>(k / cols) * (map_px + world_gap)};
}

export_levels_result export_levels(const export_levels_request& req) {
  export_levels_result r;
  std::string err;
  // Takes err by reference, so it records what the step that just failed wrote there.
  auto failed = [&] {
    r.errors.push_back(err);
    return r;
  };
  std::optional<level_file> file;
  if (!open_for_reading(req.file, &file, &err) || !header_complete(*file, &err)) return failed();
  const std::vector<int> slots = chosen_levels(*file, req.slots, &r.errors);
  // chosen_levels() skips empty slots and goes on; this makes a single one stop the export.
  if (!r.errors.empty()) return r;

  // Every level is read before anything is written: a plane that cannot be
  // read stops the run with nothing on disk.
  std::vector<map_level> levels(slots.size());
  // Points into levels, which has its full size already and must not grow while these are in use.
  std::vector<const map_level*> all;
  for (std::size_t k = 0; k < slots.size(); ++k) {
    if (!read_map_level(*file, slots[k], &levels[k], &err)) return failed();
    all.push_back(&levels[k]);
  }
  if (!req.dir.empty() && !output_directory(req.dir, "maps", &err)) return failed();
  const word_tileset set = make_word_tileset(all);
  const std::string world_path = level_world_name(req.file, req.dir);
  const std::string picture_path = tileset_image_path(world_path);
  const std::string picture = file_name_of(picture_path);

  // Each file is complete beside its name before any takes its name; then
  // all of them do as one.
  std::vector<std::unique_ptr<new_file>> made;
  // Borrows the files that made owns. Moving a unique_ptr leaves its object where it is, so the
  // pointers hold.
  std::vector<std::pair<new_file*, std::string>> order;
  auto stage = [&](const std::string& path, const std::string& bytes) {
    std::unique_ptr<new_file> f = write_beside(path, bytes.data(), bytes.size(), &err);
    if (!f) return false;
    order.emplace_back(f.get(), path);
    made.push_back(std::move(f));
    return true;
  };
  {
    std::string png;
    if (!encode_png(draw_tileset(set, req.colours), picture_path, &png, &err) || !stage(picture_path, png))
      return failed();
  }
  ojson maps = ojson::array();
  for (std::size_t k = 0; k < levels.size(); ++k) {
    const std::string path = level_map_name(req.file, slots[k], req.dir);
    std::string text;
    if (!tiled_map_text(levels[k], req.colours, set, path, picture, req.options, &text, &err) ||
        !stage(path, text))
      return failed();
    const world_place at = world_place_of(k, levels.size());
    // Tiled looks for fileName relative to the world file, so the bare name is enough while both
    // share a directory.
    maps.push_back(
        ojson{{"fileName", file_name_of(path)}, {"x", at.x}, {"y", at.y}, {"width", map_px}, {"height", map_px}});
    // Counts maps staged so far; none has taken its name yet.
    if (req.progress) req.progress(k + 1, levels.size());
  }
  const ojson world{{"maps", std::move(maps)}, {"onlyShowAdjacentMaps", false}, {"type", "world"}};
  // A file name may hold bytes that are not UTF-8; the replace handler substitutes them where the
  // default one would throw.
  if (!stage(world_path, world.dump(4, ' ', false, ojson::error_handler_t::replace) + "\n")) return failed();
  if (!put_all_in_place(order, &err)) return failed();
  for (const auto& [f, path] : order) r.written.push_back(path);
  return r;
}

}  // namespace mvlmap
