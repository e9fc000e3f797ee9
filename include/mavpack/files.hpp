// The files a program makes beside level files (pictures, maps, a new level
// file) and reads (maps, tilesets), with the same care the library takes
// over level files: a new file is written under a name of its own beside
// its target, synced, and only then takes the target's name, so that a name
// holds either the complete new file or what it held before; and what
// becomes of the file a new one replaces (its backups).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "mavpack/export.hpp"
#include "mavpack/report.hpp"

namespace mavpack {

// The first failed system call of a step: its name ("rename") and errno.
struct io_failure {
  const char* call = nullptr;  // null while nothing has failed
  int err = 0;
  // A new file that could not be made: its temporary file, when that was
  // made and then could not be removed again, so that it stays.
  std::string left;
};

// What a target's name holds after a step that was to put a new file there:
// what it held before (the step changed nothing there, which may mean no
// file), the new file, or nothing (the new file was put there and, when a
// later step failed, taken away again, with what it held before).
enum class target_holds { old_content, new_content, nothing };

// A new file that is to take `target`'s name. One object belongs to one
// thread at a time; different objects may be used from different threads.
// Destroyed before it has been put in place, it removes its file, and a
// fatal signal removes it too (where the program installed the library's
// handlers, see signals.hpp). Nothing is reported: a failure leaves its call
// and errno in failure(), for the caller to word.
class MAVPACK_API new_file {
 public:
  // Created exclusively (mode 0600, no link followed) beside target as
  // "." + its last component + ".PID.N.tmp", the next N tried while a name
  // is taken, so that no other run or writer shares it. Null with *why.
  static std::unique_ptr<new_file> create(const std::string& target, io_failure* why);

  ~new_file();
  new_file(const new_file&) = delete;
  new_file& operator=(const new_file&) = delete;

  // Its temporary name, until it is put in place.
  const std::string& name() const;
  // The file's device and inode number, whichever name it has.
  std::uint64_t device() const;
  std::uint64_t inode() const;

  // Appends n bytes. False with failure().
  bool write(const void* data, std::size_t n);
  // The permissions a newly created file gets (0666 less the umask), then
  // flush, fsync and close, each checked. False with failure().
  bool commit();
  // Renames the committed file over target (the fatal signals held) and
  // syncs its directory. False with failure().
  bool install(const std::string& target);
  // As install(), but target must not exist: EEXIST when the name is taken,
  // and nothing changes. A failure after the new file took the name takes
  // it away again; should that fail too, holds() says it stands there.
  bool install_new(const std::string& target);
  // Two committed files put in place as one: first over first_target, then
  // second over second_target; when the second cannot take its place the
  // first is removed again, so that neither is left (what first_target held
  // before is gone then). False with the failure() of the file that failed;
  // each file's holds() says what its target holds then, the first new file
  // itself when it could not be removed again.
  static bool install_pair(new_file& first, const std::string& first_target, new_file& second,
                           const std::string& second_target);
  // Any number of committed files put in place as one, in their order, as
  // install_pair() does two.
  static bool install_all(const std::vector<std::pair<new_file*, std::string>>& files);

  // Removes the file now, unless it has been put in place (which a
  // destructor does too, silently). False when it stays: its removal failed.
  bool discard();

  // The first failed call of this file, and its errno.
  const io_failure& failure() const;
  // What its target's name holds after the last of the install calls
  // (old_content before any).
  target_holds holds() const;

  struct impl;  // the library's own

 private:
  MAVPACK_HIDDEN explicit new_file(std::unique_ptr<impl> i);
  std::unique_ptr<impl> impl_;
};

// How the temporary file beside a target is named: mavpack's own
// "MVLnnnnn.TMP", or a name no other run or writer can share.
enum class tmp_naming { pid_form, unique };

// What becomes of the old file when a new one takes its name, after GNU's
// backup control: no backup, "E1.bak", "E1.bak.~N~", or numbered once
// numbered backups exist.
enum class backup_control { none, simple, numbered, existing };

// The controls by their names and their alternative names, as GNU's tools
// and VERSION_CONTROL spell them.
struct backup_control_name {
  const char* name;
  backup_control control;
};
inline constexpr backup_control_name backup_control_names[] = {
    {"none", backup_control::none},         {"off", backup_control::none},
    {"numbered", backup_control::numbered}, {"t", backup_control::numbered},
    {"existing", backup_control::existing}, {"nil", backup_control::existing},
    {"simple", backup_control::simple},     {"never", backup_control::simple},
};

// The control a text names: one of the names, or with allow_prefix also an
// unambiguous prefix of them ("nu": numbered; "n" is ambiguous). Nothing
// for any other text, the empty one included.
MAVPACK_API std::optional<backup_control> backup_control_named(std::string_view text, bool allow_prefix = false);

// The backups one run has made (one per mavpack command line, one per edit
// for other callers): a later input of the run whose backup name leads to
// one of them must not replace it, or the first original would be lost.
// One registry belongs to one thread at a time.
class MAVPACK_API backup_registry {
 public:
  backup_registry();
  ~backup_registry();
  backup_registry(backup_registry&&) noexcept;
  backup_registry& operator=(backup_registry&&) noexcept;

  // Whether `bakname` names one of them: the same inode, or, where inode
  // numbers differ between spellings, a name that folds to one of theirs
  // in a directory that folds case.
  bool holds(const std::string& bakname, reporter& rep) const;

  struct impl;  // the library's own record of the backups

 private:
  std::unique_ptr<impl> impl_;
};

// What read_small_file found.
enum class small_file_status {
  ok,
  not_regular,  // a directory, FIFO, device or socket: nothing was opened or read
  too_large,    // larger than the limit: nothing was read
  failed,       // a system call failed (failure)
};

struct small_file {
  small_file_status status = small_file_status::failed;
  std::string bytes;                          // the whole file, when ok
  bool directory = false;                     // not_regular: a directory
  special_file special = special_file::none;  // not_regular: a FIFO, device or socket
  std::uint64_t size = 0;                     // too_large: the size seen
  io_failure failure;                         // failed: "stat", "open", "fstat" or "read"
};

// The whole of a small file (a map, a tileset). Anything but a regular file
// is refused before it is opened, so that no writer waiting on a FIFO goes
// on, and is looked at again once open; a file over `limit` bytes, also one
// that grows past it while it is read, is refused.
MAVPACK_API small_file read_small_file(const std::string& path, std::uint64_t limit);

}  // namespace mavpack
