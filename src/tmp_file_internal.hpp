// What the backup names, the new-file writer and the replacement of a
// locked file share.
#pragma once

#include <dirent.h>
#include <sys/stat.h>

#include <string>

#include "tmp_file.hpp"

namespace mavpack {

// The directory that holds the file on this system, for syncing it.
std::string directory_of(const std::string& name);

struct dir_closer {
  void operator()(DIR* d) const { sys_closedir(d); }
};

// Whether `path` names the file `id` describes, opened as `input`, which
// stands in the same directory: the same inode, or a name that folds to the
// input's where the directory folds case. `st` is what lstat() says of path.
bool names_input(const std::string& path, const struct stat& st, const std::string& input, const file_identity& id,
                 reporter& rep);

// What one lstat() of a name found: nothing there, something (in *st), or
// no answer, which the callers take as "maybe something".
enum class lookup { absent, present, unknown };
lookup look_up(const std::string& path, struct stat* st);

// File systems without hard links say so with one of these.
bool no_hard_links(int err);

void rename_failed(const std::string& from, const std::string& to, reporter& rep);

// Whether the backup name of `input` may be replaced, as
// backup_name_usable() says, from one look at it: refused (reported),
// or usable, and then whether anything stood there.
enum class backup_name { refused, absent, maybe_present };
backup_name check_backup_name(const std::string& input, const file_identity& id, const backup_registry& backups,
                              reporter& rep);

}  // namespace mavpack
