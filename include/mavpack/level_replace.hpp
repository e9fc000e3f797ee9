// Rewriting a level file in its own place: the file opened with its lock
// and the strict checks, and which name the new file takes. What becomes of
// the old file and the backups one run has made are the writer's
// (files.hpp).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mavpack/export.hpp"
#include "mavpack/files.hpp"
#include "mavpack/level_file.hpp"
#include "mavpack/mvlfiles.hpp"
#include "mavpack/report.hpp"

namespace mavpack {

// Which name the new file takes. mavpack's own: the name the file was
// opened by, so that a symbolic link given is replaced by the new file and
// the link becomes the backup. Otherwise the file that was opened, where it
// stands: through a symbolic link, the file it leads to (the new file and
// the backup beside that file, the link left a link), and a relative name
// as it was meant when the file was opened, whatever directory the process
// is in later. A hard link is one name of its own either way: the new file
// takes that name and no longer shares its content with the others.
enum class replace_target { name_given, file_opened };

struct replace_options {
  tmp_naming naming = tmp_naming::pid_form;
  backup_control backup = backup_control::simple;
  replace_target target = replace_target::file_opened;
};

// A level file opened with its lock and the strict checks, held until it is
// dropped; only open_locked_level_file makes one, so a rewrite cannot start
// from a file that was opened any other way. One object belongs to one
// thread at a time.
class MAVPACK_API locked_level_file {
 public:
  ~locked_level_file();
  locked_level_file(locked_level_file&&) noexcept;
  locked_level_file& operator=(locked_level_file&&) noexcept;

  const std::string& path() const;
  const mvl_header& header() const;
  // The file's size in bytes when it was locked.
  std::uint64_t size() const;
  // The locked file as a reader: its planes (read_level_planes), stored
  // bytes and trailing data come through the stream the lock is held on,
  // so that what is read is what an edit replaces, with no second opening.
  // The same object each time, as long as this one lives; its header is
  // header(). Reads and an edit of the file take turns.
  level_file& reading();
  const level_file& reading() const;
  // Whether this process opened and locked it; a child made by fork() holds
  // the opener's lock with it, but the lock is the opener's, and a rewrite
  // in the child is refused (opened_elsewhere).
  bool opened_in_this_process() const { return reading().opened_in_this_process(); }

  struct impl;  // the library's own: the reader, and where the file stands

 private:
  MAVPACK_HIDDEN explicit locked_level_file(std::unique_ptr<impl> i);
  std::unique_ptr<impl> impl_;
};

// Why a file is not opened for a rewrite: the reasons of open_level_file
// and those of the lock, the size and the strict checks.
enum class locked_opening_fault {
  none,
  cannot_open,       // a system call failed (opening the file or taking its lock): call and err
  special,           // a FIFO, device or socket: special
  locked_elsewhere,  // another run holds its lock (it is being converted or edited): err is EWOULDBLOCK
  too_large,         // larger than a level file's 32-bit offsets reach
  no_header,         // no whole header of version 257: call and err when a read failed (EISDIR for a directory)
  fails_checks,      // no level file's signature, or a level fails the strict checks
};

// What open_locked_level_file gives: the file, or why not, with the same
// facts as a level_file_opening.
struct locked_opening {
  std::optional<locked_level_file> file;
  locked_opening_fault fault = locked_opening_fault::none;
  special_file special = special_file::none;
  const char* call = nullptr;
  int err = 0;  // the errno that goes with the fault, else 0
};

// Opens path for a rewrite: its lock taken, its size within what a level
// file's offsets reach, the strict checks passed under `rules`. No file
// after the reason has been reported. For a replacement of the file opened
// a relative name is remembered with the directory it is relative to; one
// of the name given (mavpack's) needs no directory, and none is asked for.
MAVPACK_API locked_opening open_locked_level_file(const std::string& path, const check_rules& rules, reporter& rep,
                                                  replace_target target = replace_target::file_opened);

// Whether a file opened for reading is the locked file, under whatever
// names the two were opened (a symbolic or hard link, another spelling):
// the device and inode of the opened files, not their names.
MAVPACK_API bool same_file(const level_file& reading, const locked_level_file& locked);

}  // namespace mavpack
