// mvlmap tiled-read: the level the Tiled extension opens, exported into
// its cache; and the map it has read, taken away again.
#include <CLI/CLI.hpp>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>

#include "commands.hpp"
#include "export_levels.hpp"
#include "palette.hpp"
#include "selection.hpp"
#include "tiled_editor.hpp"

using namespace mavpack;

namespace {

struct tiled_read_args {
  std::string file;
  std::optional<std::string> level;
  bool choices = false;
  std::optional<std::string> done;
};

// Removes a map the extension has finished with; only a map of the cache.
int forget_map(const std::string& map) {
  std::string dir, err;
  if (!tiled_cache_dir(&dir, &err)) {
    report(err);
    return 1;
  }
  if (!in_tiled_cache(dir, map)) {
    report(map + ": not removed: not a map of " + dir);
    return 1;
  }
  if (unlink(map.c_str()) != 0 && errno != ENOENT) {
    report(map + ": cannot remove: " + std::strerror(errno));
    return 1;
  }
  return 0;
}

int run_tiled_read(const tiled_read_args& a) {
  if (a.done) return forget_map(*a.done);
  if (a.file.empty()) {
    report("tiled-read: give FILE, or --done MAP");
    return 1;
  }
  std::string err;
  if (a.choices) {
    std::vector<int> slots;
    if (!tiled_level_choices(a.file, a.level, &slots, &err)) {
      report(err);
      return 1;
    }
    std::string line;
    for (int s : slots) line += (line.empty() ? "" : " ") + std::to_string(s);
    if (!line.empty()) std::printf("%s\n", line.c_str());
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  int slot = 0;
  std::string dir;
  if (!tiled_read_level(a.file, a.level, &slot, &err) || !tiled_cache_dir(&dir, &err)) {
    report(err);
    return 1;
  }
  prune_tiled_cache(dir);
  std::optional<level_file> file;
  map_level lv;
  // The process id keeps apart the reads of two Tiled windows.
  std::string map = level_map_name(a.file, slot, dir);
  map.insert(map.size() - 4, "." + std::to_string(getpid()));
  if (!open_for_reading(a.file, &file, &err) || !header_complete(*file, &err) ||
      !read_map_level(*file, slot, &lv, &err) || !write_cached_map(lv, dir, map, &err)) {
    report(err);
    return 1;
  }
  std::printf("%s\n", map.c_str());
  return std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace

subcommand tiled_read_command() {
  return {"tiled-read", "For the Tiled extension: export the level to open into the cache, print the map's path",
          [](CLI::App& sub) -> command_run {
            auto a = std::make_shared<tiled_read_args>();
            sub.add_option("FILE", a->file, "Level file");
            sub.add_option("-l,--level", a->level, "Level slot (0-99) (default: $MAVORN_LEVEL, else the first used)");
            sub.add_flag("--choices", a->choices,
                         "Print the used slots when the level must be asked for (nothing when -l or "
                         "$MAVORN_LEVEL chooses)");
            sub.add_option("--done", a->done, "Remove a map of the cache that Tiled has read");
            return [a] { return run_tiled_read(*a); };
          }};
}
