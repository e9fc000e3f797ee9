// The work behind the Tiled extension: where its maps are cached, which
// level a read opens, and where the extension is installed from the text
// carried inside mvlmap.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace mvlmap {

// mkdir -p: the directories that are missing get mode. False with *err.
bool make_directories(const std::string& dir, mode_t mode, std::string* err);

// $XDG_CACHE_HOME/mavpack (by default ~/.cache/mavpack), made when missing.
// False with *err, also when it is no cache of this user's own
// (usable_cache_dir()).
bool tiled_cache_dir(std::string* dir, std::string* err);

// Whether dir may hold the maps that Tiled reads and the level files it
// saves into: a directory itself (no symbolic link), owned by `owner`,
// writable by nobody else. False with *err saying which it is not.
bool usable_cache_dir(const std::string& dir, uid_t owner, std::string* err);

struct map_level;

// The level's map as `map` (a .tmj in the cache dir), its tileset picture
// in the cache under a name of its content, "tiles-HASH.png": every read of
// levels with the same words and colours names one picture, which the
// cleanup keeps, so that a map Tiled saves elsewhere keeps its tiles.
// False with *err.
bool write_cached_map(const map_level& level, const std::string& dir, const std::string& map, std::string* err);

// Whether path is a map of the cache (FILE.tmj directly in it), the only
// files the extension may have removed.
bool in_tiled_cache(const std::string& dir, const std::string& path);

// Removes what earlier reads left in the cache and nothing has needed for
// a week: their maps, and tileset pictures named after a map, as reads
// once made them. Pictures named by their content stay.
void prune_tiled_cache(const std::string& dir);

// The level a read opens: -l's, else $MAVORN_LEVEL's, else the first used
// one. False with *err.
bool tiled_read_level(const std::string& file, const std::optional<std::string>& level, int* slot,
                      std::string* err);

// The used slots of file when the reader must be asked (neither -l nor
// $MAVORN_LEVEL chose); empty when it need not be. False with *err.
bool tiled_level_choices(const std::string& file, const std::optional<std::string>& level, std::vector<int>* slots,
                         std::string* err);

// $XDG_CONFIG_HOME/tiled/extensions (by default ~/.config/tiled/extensions).
bool tiled_extension_dir(std::string* dir, std::string* err);

// The extension's text, calling the mvlmap at mvlmap_path.
std::string tiled_extension_for(const std::string& mvlmap_path);

}  // namespace mvlmap
