/*
 * Serves the Tiled extension: it keeps exported levels in a cache directory of the user's, settles
 * which level to show and fills in the extension's script. tiled_cache_dir makes the directory and
 * then checks it, and write_cached_map stores a level, picture before map. tiled_read_level and
 * tiled_level_choices share one rule: a level from the caller wins over MAVORN_LEVEL, and the file
 * is opened only if neither is given. Both clear err first, because level_given leaves it empty to
 * say that no level was given.
 */
#include "tiled/tiled_editor.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>

#include "support/file_write.hpp"
#include "support/selection.hpp"
#include "tiled/tiled_extension_text.hpp"
#include "tiled/tiled_map.hpp"
#include "tiled/tileset.hpp"

using namespace mavpack;

namespace mvlmap {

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
  if (home == nullptr || home[0] != '/') {
    *err = std::string("neither ") + variable + " nor HOME names a directory";
    return false;
  }
  *dir = std::string(home) + "/" + fallback;
  return true;
}

}  // namespace

// Makes each missing directory along dir, parents first: "/a/b" gives "/a" at 2 and "/a/b" at 4.
// Starting at 1 skips the empty part before a leading slash. mode, less the umask, applies only to
// directories made here.
bool make_directories(const std::string& dir, mode_t mode, std::string* err) {
  for (std::size_t at = 1; at <= dir.size(); ++at) {
    if (at != dir.size() && dir[at] != '/') continue;
    const std::string part = dir.substr(0, at);
    struct stat st {};
    if (stat(part.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
    // EEXIST is accepted because another process may make the directory between the two calls.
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

// True means slot is set. False is either a bad level, with the reason in err, or no level at all,
// with err untouched; an empty MAVORN_LEVEL counts as none.
bool level_given(const std::optional<std::string>& level, int* slot, std::string* err) {
  if (level) return parse_one_level({*level}, slot, err);
  const char* env = std::getenv("MAVORN_LEVEL");
  if (env == nullptr || env[0] == '\0') return false;
  return parse_one_level({env}, slot, err, "MAVORN_LEVEL");
}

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
  // A directory that was already there keeps its own mode and owner, so it is checked even though
  // new ones are made with 0700.
  return make_directories(*dir, 0700, err) && usable_cache_dir(*dir, geteuid(), err);
}

bool usable_cache_dir(const std::string& dir, uid_t owner, std::string* err) {
  // Another user who could put files there, or make the name lead
  // elsewhere, could hand Tiled a map of theirs or have a save write where
  // they choose.
  const std::string refused = dir + ": not used as the cache of the Tiled extension: ";
  struct stat st {};
  // lstat looks at the name itself; stat would follow a link and report on its target.
  if (lstat(dir.c_str(), &st) != 0) {
    *err = refused + std::strerror(errno);
    return false;
  }
  if (S_ISLNK(st.st_mode)) {
    *err = refused + "it is a symbolic link; make it a directory of its own";
    return false;
  }
  if (!S_ISDIR(st.st_mode)) {
    *err = refused + "not a directory";
    return false;
  }
  if (st.st_uid != owner) {
    *err = refused + "owned by user " + std::to_string(st.st_uid) + ", not by this user (" +
           std::to_string(owner) + ")";
    return false;
  }
  // Either write bit is enough to refuse: mode 0775 is reported as writable by its group, 0777 as
  // writable by others.
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    *err = refused + "writable by " + ((st.st_mode & S_IWOTH) != 0 ? "others" : "its group") + " (mode " + mode +
           "); chmod go-w it";
    return false;
  }
  return true;
}

namespace {

// FNV-1a, 64 bits: enough to tell apart the few pictures of one user's
// cache; a picture found under its name is compared byte for byte anyway.
std::string content_hash(const std::string& bytes) {
  std::uint64_t h = 0xcbf29ce484222325u;
  for (const char c : bytes) {
    // Without the cast a signed char of 0x80 or more would be sign-extended and flip the upper 56
    // bits too, so the hash would differ between platforms.
    h ^= static_cast<unsigned char>(c);
    h *= 0x100000001b3u;
  }
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(h));
  return hex;
}

// Whether path is a regular file (no link) holding exactly bytes.
bool holds_exactly(const std::string& path, const std::string& bytes) {
  // O_NOFOLLOW makes the open fail on a link, and O_NONBLOCK keeps it from waiting for a writer if
  // the name is a FIFO.
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  bool same = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) == bytes.size();
  std::string got(same ? bytes.size() : 0, '\0');
  for (std::size_t at = 0; same && at < got.size();) {
    const ssize_t n = read(fd, got.data() + at, got.size() - at);
    // An error or an early end counts as different, which at worst has the caller write the
    // picture again.
    if (n <= 0)
      same = false;
    else
      at += static_cast<std::size_t>(n);
  }
  close(fd);
  return same && got == bytes;
}

}  // namespace

bool write_cached_map(const map_level& level, const std::string& dir, const std::string& map, std::string* err) {
  const word_tileset set = make_word_tileset({&level});
  const palette colours;
  std::string png, text;
  if (!encode_png(draw_tileset(set, colours), dir + "/tiles.png", &png, err)) return false;
  // The name follows from the bytes, so levels with the same picture share one file, and a changed
  // picture gets a new name and leaves maps written earlier with theirs.
  const std::string picture = "tiles-" + content_hash(png) + ".png";
  const std::string picture_path = dir + "/" + picture;
  if (!tiled_map_text(level, colours, set, map, picture, export_options{}, &text, err)) return false;
  // The picture first, as the map names it; one already there is kept.
  if (!holds_exactly(picture_path, png)) {
    std::unique_ptr<new_file> f = write_beside(picture_path, png.data(), png.size(), err);
    if (!f || !put_in_place(*f, picture_path, err)) return false;
  }
  std::unique_ptr<new_file> m = write_beside(map, text.data(), text.size(), err);
  return m && put_in_place(*m, map, err);
}

bool in_tiled_cache(const std::string& dir, const std::string& path) {
  // Compares text only, with dir given without a final slash. The length test leaves at least one
  // character after "dir/", so name[0] below exists; for "/c", the path "/c/" is refused.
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
    // A link is judged as itself and kept. Age counts from the last modification, and a file that
    // cannot be examined or removed is passed over in silence.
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
  if (!used_levels_of(file, &used, err)) return false;
  *slot = used.front();
  return true;
}

// True with slots empty means the level is already settled and there is nothing to choose;
// otherwise slots holds the file's levels. A bad level is an error and does not fall back to the
// choices.
bool tiled_level_choices(const std::string& file, const std::optional<std::string>& level, std::vector<int>* slots,
                         std::string* err) {
  err->clear();
  slots->clear();
  int slot = 0;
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
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      quoted += '\\';
      quoted += c;
    } else if (u < 0x20 || u == 0x7F) {
      static const char hex[] = "0123456789abcdef";
      // Two digits are written even for small values, as JavaScript's \x needs both: a line feed,
      // 0x0A, becomes \x0a.
      quoted += "\\x";
      quoted += hex[u >> 4];
      quoted += hex[u & 15];
    } else {
      quoted += c;
    }
  }
  std::string text = tiled_extension_text;
  const std::string placeholder = "@MVLMAP@";
  const std::size_t at = text.find(placeholder);
  // Only the first placeholder is replaced, and the inserted path is not searched again.
  if (at != std::string::npos) text.replace(at, placeholder.size(), quoted);
  return text;
}

}  // namespace mvlmap
