/*
 * Finds the cache and extension directories, picks the level a read opens, and prepares the
 * extension's text. Both directories come from xdg_dir, but only the cache is created here.
 * Choosing a level goes through level_given first and falls back on the file's used levels, with
 * an empty err as the sign that nothing was chosen.
 */
#include "tiled_editor.hpp"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "selection.hpp"
#include "tiled_extension_text.hpp"

namespace {

// A directory named by an environment variable of the XDG base directories,
// or its default under $HOME; relative values are ignored, as the XDG rules
// say.
bool xdg_dir(const char* variable, const char* fallback, std::string* dir, std::string* err) {
  const char* set = std::getenv(variable);
  if (set != nullptr && set[0] == '/') {
    *dir = set;
    return true;
  }
  const char* home = std::getenv("HOME");
  // An unset, empty or relative HOME cannot stand in for the variable, so the call fails.
  if (home == nullptr || home[0] != '/') {
    *err = std::string("neither ") + variable + " nor HOME names a directory";
    return false;
  }
  *dir = std::string(home) + "/" + fallback;
  return true;
}

}  // namespace

bool make_directories(const std::string& dir, mode_t mode, std::string* err) {
  // Each prefix that ends at a slash or at the end is made in turn: "/a/b" gives "/a", then
  // "/a/b". Starting at 1 skips the root's own slash.
  for (std::size_t at = 1; at <= dir.size(); ++at) {
    if (at != dir.size() && dir[at] != '/') continue;
    const std::string part = dir.substr(0, at);
    struct stat st {};
    if (stat(part.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
    // EEXIST is accepted because another process may make the directory between stat and mkdir.
    if (mkdir(part.c_str(), mode) != 0 && errno != EEXIST) {
      *err = part + ": cannot make the directory: " + std::strerror(errno);
      return false;
    }
  }
  return true;
}

namespace {

bool ends_with(const std::string& s, const std::string& end) {
  return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

// There are three outcomes: true with *slot set, false with *err set for a bad value, and false
// with *err untouched when nothing was chosen. Callers must therefore clear *err first.
bool level_given(const std::optional<std::string>& level, int* slot, std::string* err) {
  if (level) return parse_one_level({*level}, slot, err);
  const char* env = std::getenv("MAVORN_LEVEL");
  if (env == nullptr || env[0] == '\0') return false;
  return parse_one_level({env}, slot, err, "MAVORN_LEVEL");
}

// An empty choice asks for every used level. A file without one yields an error, so success means
// at least one slot.
bool used_levels_of(const std::string& file, std::vector<int>* slots, std::string* err) {
  std::optional<level_file> f;
  if (!open_for_reading(file, &f, err) || !header_complete(*f, err)) return false;
  std::vector<std::string> errors;
  *slots = chosen_levels(*f, {}, &errors);
  if (errors.empty()) return true;
  *err = errors.front();
  return false;
}

}  // namespace

bool tiled_cache_dir(std::string* dir, std::string* err) {
  std::string base;
  if (!xdg_dir("XDG_CACHE_HOME", ".cache", &base, err)) return false;
  *dir = base + "/mavpack";
  return make_directories(*dir, 0700, err);
}

bool in_tiled_cache(const std::string& dir, const std::string& path) {
  // The length test leaves at least one character for name, which name[0] below relies on. In
  // "/c/mavpack", "/c/mavpack/E1-03.tmj" passes, while "/c/mavpack/../x.tmj" fails because its
  // remainder holds a slash.
  if (path.size() <= dir.size() + 1 || path.compare(0, dir.size() + 1, dir + "/") != 0) return false;
  const std::string name = path.substr(dir.size() + 1);
  return name.find('/') == std::string::npos && name[0] != '.' && ends_with(name, ".tmj");
}

void prune_tiled_cache(const std::string& dir) {
  constexpr std::time_t week = 7 * 24 * 3600;
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return;
  const std::time_t now = std::time(nullptr);
  while (const dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (!ends_with(name, ".tmj") && !ends_with(name, "-tiles.png")) continue;
    const std::string path = dir + "/" + name;
    struct stat st {};
    // Only regular files more than 604800 seconds old go; lstat makes a link count as a link, so
    // it stays.
    if (lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && now - st.st_mtime > week) unlink(path.c_str());
  }
  closedir(d);
}

bool tiled_read_level(const std::string& file, const std::optional<std::string>& level, int* slot,
                      std::string* err) {
  err->clear();
  if (level_given(level, slot, err)) return true;
  if (!err->empty()) return false;
  std::vector<int> used;
  // Success guarantees a non-empty list, so front() is valid.
  if (!used_levels_of(file, &used, err)) return false;
  *slot = used.front();
  return true;
}

bool tiled_level_choices(const std::string& file, const std::optional<std::string>& level,
                         std::vector<int>* slots, std::string* err) {
  err->clear();
  slots->clear();
  int slot = 0;
  // A chosen level leaves slots empty, which means there is nothing to ask.
  if (level_given(level, &slot, err)) return true;
  return err->empty() && used_levels_of(file, slots, err);
}

bool tiled_extension_dir(std::string* dir, std::string* err) {
  std::string base;
  if (!xdg_dir("XDG_CONFIG_HOME", ".config", &base, err)) return false;
  *dir = base + "/tiled/extensions";
  return true;
}

std::string tiled_extension_for(const std::string& mvlmap_path) {
  // The path goes into a JavaScript string literal.
  std::string quoted;
  for (const char c : mvlmap_path) {
    // Where char is signed, bytes from 0x80 up would be negative and pass for control characters;
    // as unsigned they are copied unchanged. A newline becomes \x0a.
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      quoted += '\\';
      quoted += c;
    } else if (u < 0x20 || u == 0x7F) {
      static const char hex[] = "0123456789abcdef";
      quoted += "\\x";
      quoted += hex[u >> 4];
      quoted += hex[u & 15];
    } else {
      quoted += c;
    }
  }
  std::string text = tiled_extension_text;
  const std::string placeholder = "@MVLMAP@";
  // Only the first placeholder is replaced.
  const std::size_t at = text.find(placeholder);
  if (at != std::string::npos) text.replace(at, placeholder.size(), quoted);
  return text;
}
