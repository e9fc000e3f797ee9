// mvlmap tiled-read, tiled-write and tiled-install: what the Tiled
// extension runs, and how it gets into the user's Tiled.
#include <CLI/CLI.hpp>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

#include "edit_commands.hpp"
#include "export_levels.hpp"
#include "file_write.hpp"
#include "import_command.hpp"
#include "palette.hpp"
#include "selection.hpp"
#include "tiled_commands.hpp"
#include "tiled_editor.hpp"

using namespace mavpack;

namespace {

// The fields select one of three modes: done removes a cached map, choices lists slots, and
// otherwise the level is exported. The optionals keep an option that was not given apart from one
// given an empty value.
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
  // This test has to come before the unlink, since the path is whatever the caller passed.
  if (!in_tiled_cache(dir, map)) {
    report(map + ": not removed: not a map of " + dir);
    return 1;
  }
  // A map that is already gone counts as removed, so repeating --done succeeds.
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

// A new name in the cache for the map Tiled saves, made so that no other
// save shares it.
int new_save_name() {
  std::string dir, err;
  if (!tiled_cache_dir(&dir, &err)) {
    report(err);
    return 1;
  }
  // The name has to pass in_tiled_cache when it comes back as MAP, so it lies directly in dir,
  // starts with no dot and ends in .tmj.
  std::string name = dir + "/save-XXXXXX.tmj";
  // mkstemps replaces the six X in place and creates the file; 4 is the length of ".tmj", which it
  // must leave alone. The empty file stays behind to hold the name, and only its descriptor is
  // closed.
  const int fd = mkstemps(name.data(), 4);
  if (fd < 0 || close(fd) != 0) {
    report(dir + ": cannot make a file for the saved map: " + std::strerror(errno));
    return 1;
  }
  std::printf("%s\n", name.c_str());
  return std::fflush(stdout) == 0 ? 0 : 1;
}

// mvlmap import FILE MAP, with import's own checks and messages; a file
// made for the map keeps no backup of its empty self.
int import_map(const std::string& file, const std::string& map, bool made) {
  CLI::App app;
  CLI::App* sub = app.add_subcommand("import");
  // app must outlive run, because a command may keep pointers to its options, as the swap command
  // does with its backup option.
  const command_run run = import_command().setup(*sub);
  try {
    // Reversed, the list reads: import FILE MAP, followed by --backup=none when the file was just
    // made.
    std::vector<std::string> args{map, file, "import"};  // CLI11 takes them last first
    if (made) args.insert(args.begin(), "--backup=none");
    app.parse(args);
  } catch (const CLI::ParseError& e) {
    report(file + ": not changed: " + e.what());
    return 1;
  }
  return run();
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

struct tiled_install_args {
  bool print = false;
  bool uninstall = false;
};

int run_tiled_install(const tiled_install_args& a) {
  std::string dir, err;
  if (!tiled_extension_dir(&dir, &err)) {
    report(err);
    return 1;
  }
  const std::string path = dir + "/mavorn.js";
  if (a.uninstall) {
    if (unlink(path.c_str()) == 0) return report(path + ": removed"), 0;
    if (errno == ENOENT) return report(path + ": not installed"), 0;
    report(path + ": cannot remove: " + std::strerror(errno));
    return 1;
  }
  // The extension runs this very program, wherever it was started from.
  std::string self(4096, '\0');
  const ssize_t n = readlink("/proc/self/exe", self.data(), self.size());
  if (n <= 0 || static_cast<std::size_t>(n) >= self.size()) {
    report("/proc/self/exe: cannot read the path of this mvlmap: " + std::string(std::strerror(errno)));
    return 1;
  }
  self.resize(static_cast<std::size_t>(n));
  const std::string text = tiled_extension_for(self);
  if (a.print) {
    std::printf("%s\n\n%s", path.c_str(), text.c_str());
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  std::unique_ptr<new_file> f;
  if (!make_directories(dir, 0755, &err) || !(f = write_beside(path, text.data(), text.size(), &err)) ||
      !put_in_place(*f, path, &err)) {
    report(err);
    return 1;
  }
  report(path + ": installed; Tiled opens MAVORN level files once it is started again");
  return 0;
}

}  // namespace

subcommand tiled_read_command() {
  return {"tiled-read", "For the Tiled extension: export the level to open into the cache, print the map's path",
          [](CLI::App& sub) -> command_run {
            auto a = std::make_shared<tiled_read_args>();
            // Not marked as required, because --done is used without it; run_tiled_read checks for
            // it in the other modes.
            sub.add_option("FILE", a->file, "Level file");
            sub.add_option("-l,--level", a->level, "Level slot (0-99) (default: $MAVORN_LEVEL, else the first used)");
            sub.add_flag("--choices", a->choices,
                         "Print the used slots when the level must be asked for (nothing when -l or "
                         "$MAVORN_LEVEL chooses)");
            sub.add_option("--done", a->done, "Remove a map of the cache that Tiled has read");
            return [a] { return run_tiled_read(*a); };
          }};
}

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

subcommand tiled_install_command() {
  return {"tiled-install", "Install the Tiled extension that opens and saves level files, for this mvlmap",
          [](CLI::App& sub) -> command_run {
            auto a = std::make_shared<tiled_install_args>();
            CLI::Option* print = sub.add_flag("--print", a->print, "Print where it goes and its text; write nothing");
            // With --print excluded, run_tiled_install never sees both flags set.
            sub.add_flag("--uninstall", a->uninstall, "Remove it")->excludes(print);
            return [a] { return run_tiled_install(*a); };
          }};
}
