// mvlmap tiled-read: the level the Tiled extension opens, exported into
// its cache; and the map it has read, taken away again.
#include <CLI/CLI.hpp>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>

#include "commands/commands.hpp"
#include "commands/tiled_read.hpp"
#include "pictures/palette.hpp"
#include "support/selection.hpp"
#include "tiled/export_levels.hpp"
#include "tiled/tiled_editor.hpp"

using namespace mavpack;

namespace mvlmap {

namespace {

// Removes a map the extension has finished with; only a map of the cache.
void forget_map(const std::string& map, tiled_read_result& out) {
  // Nothing is unlinked unless the cache directory is known and the path, which comes from the
  // command line, passes as one of its maps. A map that is already gone (ENOENT) counts as
  // removed, so a second --done for the same path succeeds.
  std::string dir, err;
  if (!tiled_cache_dir(&dir, &err)) {
    out.lines.push_back(err);
  } else if (!in_tiled_cache(dir, map)) {
    out.lines.push_back(map + ": not removed: not a map of " + dir);
  } else if (unlink(map.c_str()) != 0 && errno != ENOENT) {
    out.lines.push_back(map + ": cannot remove: " + std::strerror(errno));
  } else {
    out.ok = true;
  }
}

// Joins the slots with single spaces, so 0, 3 and 12 are printed as "0 3 12". An empty list is
// still a success, with nothing to print.
void level_choices(const tiled_read_request& r, tiled_read_result& out) {
  std::string err;
  std::vector<int> slots;
  if (!tiled_level_choices(r.file, r.level, &slots, &err)) {
    out.lines.push_back(err);
    return;
  }
  for (int s : slots) out.printed += (out.printed.empty() ? "" : " ") + std::to_string(s);
  out.ok = true;
}

// The steps share err, and each condition stops at the first call that fails, so one line tells
// the reason. `printed` and `ok` are set only once the map is written, so the path of a failed map
// is not handed back.
void read_into_cache(const tiled_read_request& r, tiled_read_result& out) {
  std::string err;
  int slot = 0;
  std::string dir;
  if (!tiled_read_level(r.file, r.level, &slot, &err) || !tiled_cache_dir(&dir, &err)) {
    out.lines.push_back(err);
    return;
  }
  prune_tiled_cache(dir);
  std::optional<level_file> file;
  map_level lv;
  // The process id keeps apart the reads of two Tiled windows.
  std::string map = level_map_name(r.file, slot, dir);
  // The last four characters are kept as the extension: for process 4711, a name ending in
  // "-03.tmj" would end in "-03.4711.tmj".
  map.insert(map.size() - 4, "." + std::to_string(getpid()));
  if (!open_for_reading(r.file, &file, &err) || !header_complete(*file, &err) ||
      !read_map_level(*file, slot, &lv, &err) || !write_cached_map(lv, dir, map, &err)) {
    out.lines.push_back(err);
    return;
  }
  out.printed = map;
  out.ok = true;
}

// The flush decides the exit status, so a path that did not reach standard output is not taken for
// a success.
int run_tiled_read(const tiled_read_request& r) {
  const tiled_read_result out = tiled_read(r);
  const int status = report_result(out);
  if (status != 0 || r.done) return status;
  if (!out.printed.empty()) std::printf("%s\n", out.printed.c_str());
  return std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace

tiled_read_result tiled_read(const tiled_read_request& r) {
  tiled_read_result out;
  if (r.done)
    forget_map(*r.done, out);
  else if (r.file.empty())
    out.lines.push_back("tiled-read: give FILE, or --done MAP");
  else if (r.choices)
    level_choices(r, out);
  else
    read_into_cache(r, out);
  return out;
}

subcommand tiled_read_command() {
  return {"tiled-read", "For the Tiled extension: export the level to open into the cache, print the map's path",
          [](CLI::App& sub) -> command_run {
            // The parser fills this struct through references after this function has returned;
            // the returned lambda's copy of the pointer keeps it alive until the run.
            auto a = std::make_shared<tiled_read_request>();
            sub.add_option("FILE", a->file, "Level file");
            sub.add_option("-l,--level", a->level,
                           "Level slot (0-99) (default: $MAVORN_LEVEL, else the first used)");
            sub.add_flag("--choices", a->choices,
                         "Print the used slots when the level must be asked for (nothing when -l or "
                         "$MAVORN_LEVEL chooses)");
            sub.add_option("--done", a->done, "Remove a map of the cache that Tiled has read");
            return [a] { return run_tiled_read(*a); };
          }};
}

}  // namespace mvlmap
