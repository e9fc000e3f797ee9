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

#include "commands/commands.hpp"
#include "commands/import.hpp"
#include "commands/tiled_write.hpp"
#include "levels/backup_option.hpp"
#include "support/edit_said.hpp"
#include "tiled/tiled_editor.hpp"

using namespace mavpack;

namespace mvlmap {

namespace {

// A new name in the cache for the map Tiled saves, made so that no other
// save shares it.
void new_save_name(tiled_write_result& out) {
  std::string dir, err;
  if (!tiled_cache_dir(&dir, &err)) {
    out.lines.push_back(err);
    return;
  }
  std::string name = dir + "/save-XXXXXX.tmj";
  const int fd = mkstemps(name.data(), 4);
  if (fd < 0 || close(fd) != 0) {
    out.lines.push_back(dir + ": cannot make a file for the saved map: " + std::strerror(errno));
    return;
  }
  out.printed = name;
  out.ok = true;
}

// The map into FILE as mvlmap import FILE MAP does it, with import's own
// checks and messages; a file made for the map keeps no backup of its empty
// self.
bool import_map(const std::string& file, const std::string& map, bool made, command_result& out) {
  import_request r;
  r.file = file;
  r.maps = {map};
  std::string err;
  if (made) {
    r.options.backup = backup_control::none;
  } else if (!choose_backup_control(0, "", std::getenv("VERSION_CONTROL"), &r.options.backup, &err)) {
    out.lines.push_back(err);
    return false;
  }
  command_result done = import_maps_into(r);
  out.lines.insert(out.lines.end(), done.lines.begin(), done.lines.end());
  // Standard output carries the saved file's name back to the extension, so
  // a save that changed nothing is told in Tiled's log instead.
  for (const edit_said& s : done.said)
    if (s.kind == said_kind::file_unchanged) out.lines.push_back(said_words(s));
  return done.ok;
}

void save_map(const std::string& file, const std::string& map, tiled_write_result& out) {
  std::string dir, err;
  if (!tiled_cache_dir(&dir, &err)) {
    out.lines.push_back(err);
    return;
  }
  if (!in_tiled_cache(dir, map)) {
    out.lines.push_back(map + ": not a map of " + dir);
    return;
  }
  // A name another run (or anything else) takes first is saved into as any
  // existing file is; only the file this run made is ever taken away again.
  bool ok = true;
  struct stat st {};
  new_file_result made;
  if (lstat(file.c_str(), &st) != 0 && errno == ENOENT) {
    made = make_level_file({file});
    if (!made.made && !made.existed) {
      out.lines = made.lines;
      ok = made.ok;
    }
  }
  // The empty file keeps no backup of itself; once another run has saved
  // into it, the import keeps that run's file as any other's.
  if (ok) ok = import_map(file, map, holds_made_level_file(file, made), out);
  // A save that did not land leaves no new file behind either.
  if (!ok && made.made && !remove_made_level_file(file, made, &err)) out.lines.push_back(err);
  unlink(map.c_str());
  out.ok = ok;
}

int run_tiled_write(const tiled_write_request& r) {
  const tiled_write_result out = tiled_write(r);
  const int status = report_result(out);
  if (status != 0 || out.printed.empty()) return status;
  std::printf("%s\n", out.printed.c_str());
  return std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace

tiled_write_result tiled_write(const tiled_write_request& r) {
  tiled_write_result out;
  if (r.map)
    save_map(r.file, *r.map, out);
  else
    new_save_name(out);
  return out;
}

subcommand tiled_write_command() {
  return {"tiled-write",
          "For the Tiled extension: print a new cache path for the map to save; with MAP, import it into "
          "FILE (made when missing) and remove it",
          [](CLI::App& sub) -> command_run {
            auto r = std::make_shared<tiled_write_request>();
            sub.add_option("FILE", r->file, "Level file")->required();
            sub.add_option("MAP", r->map, "The saved map, in the cache");
            return [r] { return run_tiled_write(*r); };
          }};
}

}  // namespace mvlmap
