// mvlmap tiled-write: what the Tiled extension runs to save a map into a
// level file, made when missing.
#include <CLI/CLI.hpp>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

#include "backup_option.hpp"
#include "commands.hpp"
#include "import.hpp"
#include "tiled_editor.hpp"

using namespace mavpack;

namespace {

// A new name in the cache for the map Tiled saves, made so that no other
// save shares it.
int new_save_name() {
  std::string dir, err;
  if (!tiled_cache_dir(&dir, &err)) {
    report(err);
    return 1;
  }
  std::string name = dir + "/save-XXXXXX.tmj";
  const int fd = mkstemps(name.data(), 4);
  if (fd < 0 || close(fd) != 0) {
    report(dir + ": cannot make a file for the saved map: " + std::strerror(errno));
    return 1;
  }
  std::printf("%s\n", name.c_str());
  return std::fflush(stdout) == 0 ? 0 : 1;
}

// The map into FILE as mvlmap import FILE MAP does it, with import's own
// checks and messages; a file made for the map keeps no backup of its empty
// self.
int import_map(const std::string& file, const std::string& map, bool made) {
  import_request r;
  r.file = file;
  r.maps = {map};
  std::string err;
  if (made) r.options.backup = backup_control::none;
  else if (!choose_backup_control(0, "", std::getenv("VERSION_CONTROL"), &r.options.backup, &err)) {
    report(err);
    return 1;
  }
  return report_outcome(import_maps_into(r));
}

int run_tiled_write(const std::string& file, const std::optional<std::string>& map) {
  if (!map) return new_save_name();
  std::string dir, err;
  if (!tiled_cache_dir(&dir, &err)) {
    report(err);
    return 1;
  }
  if (!in_tiled_cache(dir, *map)) {
    report(*map + ": not a map of " + dir);
    return 1;
  }
  // A name another run (or anything else) takes first is saved into as any
  // existing file is; only the file this run made is ever taken away again.
  int status = 0;
  struct stat st {};
  new_file_outcome made;
  if (lstat(file.c_str(), &st) != 0 && errno == ENOENT) {
    made = make_level_file({file});
    if (!made.made && !made.existed) status = report_outcome(made);
  }
  // The empty file keeps no backup of itself; once another run has saved
  // into it, the import keeps that run's file as any other's.
  if (status == 0) status = import_map(file, *map, holds_made_level_file(file, made));
  // A save that did not land leaves no new file behind either.
  if (status != 0 && made.made && !remove_made_level_file(file, made, &err)) report(err);
  unlink(map->c_str());
  return status;
}

}  // namespace

subcommand tiled_write_command() {
  return {"tiled-write",
          "For the Tiled extension: print a new cache path for the map to save; with MAP, import it into "
          "FILE (made when missing) and remove it",
          [](CLI::App& sub) -> command_run {
            auto file = std::make_shared<std::string>();
            auto map = std::make_shared<std::optional<std::string>>();
            sub.add_option("FILE", *file, "Level file")->required();
            sub.add_option("MAP", *map, "The saved map, in the cache");
            return [file, map] { return run_tiled_write(*file, *map); };
          }};
}
