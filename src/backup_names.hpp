// The names a file's backups take (a simple one and numbered ones); whether
// a backup name may be replaced, also where the file system folds case; the
// registry of the backups made; and the looks at names beside a file that
// the replacement of a locked file shares with them.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <vector>

#include "mavpack/files.hpp"
#include "mavpack/report.hpp"
#include "stream.hpp"

namespace mavpack {

// The registry's own record: the device, inode and name of each backup made.
struct MAVPACK_HIDDEN backup_registry::impl {
  struct made {
    dev_t dev;
    ino_t ino;
    std::string name;
  };
  std::vector<made> made;

  // Whether `bakname`, which lstat() has just found as `st`, names one of them.
  bool holds(const std::string& bakname, const struct stat& st, reporter& rep) const;
  // The old content of the input `id` describes now stands at `bakname`.
  void add(const file_identity& id, const std::string& bakname);
  static impl& of(backup_registry& r) { return *r.impl_; }
  static const impl& of(const backup_registry& r) { return *r.impl_; }
};

// `name` with everything from the first "." of its last component replaced
// by ".bak", or ".bak" appended when that component has no ".".
std::string backup_name_for(const std::string& name);
// The n-th numbered backup of `name`: backup_name_for(name) + ".~n~".
std::string numbered_backup_name(const std::string& name, std::uint64_t n);
// The highest n of the numbered backups of `name` in its directory (0 when
// there is none), counting only names of one to nineteen digits that do not
// start with 0. False after reporting when the directory cannot be read.
bool highest_numbered_backup(const std::string& name, std::uint64_t& n, reporter& rep);

// True when the backup name of `input` may be replaced: it names neither
// the input itself nor a backup in `backups`, also where the file system
// folds case and gives one file other inode numbers under other spellings.
// False after reporting a backup_is_input event (another name of the input)
// or a rename_failed one (a backup of the run).
bool backup_name_usable(const std::string& input, const file_identity& id, const backup_registry& backups,
                        reporter& rep);
// True when the input can be replaced with a backup as `backup` asks: no
// backup, or a numbered one, is always possible; a simple one as
// backup_name_usable() says. False after reporting.
bool backup_possible(const std::string& input, const file_identity& id, backup_control backup,
                     const backup_registry& backups, reporter& rep);

// Whether `path` names the file `id` describes, opened as `input`, which
// stands in the same directory: the same inode, or a name that folds to the
// input's where the directory folds case. `st` is what lstat() says of path.
bool names_input(const std::string& path, const struct stat& st, const std::string& input, const file_identity& id,
                 reporter& rep);

// What one lstat() of a name found: nothing there, something (in *st), or
// no answer, which the callers take as "maybe something".
enum class lookup { absent, present, unknown };
lookup look_up(const std::string& path, struct stat* st);

void rename_failed(const std::string& from, const std::string& to, reporter& rep);

// Whether the backup name of `input` may be replaced, as
// backup_name_usable() says, from one look at it: refused (reported),
// or usable, and then whether anything stood there.
enum class backup_name { refused, absent, maybe_present };
backup_name check_backup_name(const std::string& input, const file_identity& id, const backup_registry& backups,
                              reporter& rep);

}  // namespace mavpack
