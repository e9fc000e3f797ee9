// Replacing a locked file by a new version of it, built on the one
// temporary-file class (new_file, files_internal.hpp), so that the file's
// name always holds a complete file.
//
// A caller that rewrites `input`:
//   1. opens `input`, which records the file as it stands (identity, size,
//      mtime, ctime, owner), and takes its conversion lock (open_mvl.hpp);
//   2. makes the new file with create_replacement(input, id) and writes it
//      through stream_of();
//   3. calls commit_replacement(file, id): owner and permissions from the
//      input, flush, fsync, close, each checked;
//   4. calls replace_input(file, input, id): the input keeps its old content
//      under the backup name, the new file takes the input's name;
//   5. closes the input, which releases the lock.
// A new file that is dropped before it is in place removes its file, on
// every path. Unlike new_file's own steps, each of these hands its failure
// to the caller's reporter (a failed system call with its name, path and
// errno) and yields false.
#pragma once

#include <memory>
#include <string>

#include "backup_names.hpp"
#include "files_internal.hpp"
#include "mavpack/files.hpp"
#include "mavpack/report.hpp"
#include "stream.hpp"

namespace mavpack {

// True when `name` still names the file `id` describes, with the size,
// modification time and change time it had then; false after reporting
// otherwise.
bool input_unchanged(const std::string& name, const file_identity& id, reporter& rep);

// Removes a leftover at tmp_name_for(input), creates the file exclusively
// (mode 0600, no link followed) and has a fatal signal remove it. Refuses
// an input that its own temporary name names. Null after reporting
// a cannot_create_tmp event (and tmp_not_removed when a file it made
// could not be removed again).
// With tmp_naming::unique the file is made as new_file::create() makes it
// (the input never in the way), and a failure is reported the same way;
// the input's temporary files of that form that runs of this user left
// when they were killed (their process no longer runs) are removed first.
std::unique_ptr<new_file> create_replacement(const std::string& input, const file_identity& id, reporter& rep,
                                             tmp_naming naming = tmp_naming::pid_form);

// Owner (best effort: only root may give a file away) and permission bits
// of `like` (best effort only where the file system keeps none), then
// flush, fsync and close.
bool commit_replacement(new_file& file, const file_identity& like, reporter& rep);

// With the fatal signals held: checks that `input` is still the file `id`
// describes, removes the old backup, links the input to the backup name
// and renames the new file over the input, which never leaves the name
// empty. Where the file system has no hard links, the input is renamed to
// the backup name instead, and renamed back if the new file cannot take its
// place. A numbered backup takes the next free number and replaces nothing
// (a link that fails for this file is removed again); with no backup the
// new file is only renamed over the input. A backup made is added to
// `backups`, and a simple one named by it is refused. An input with other
// hard links says so once it is replaced (other_names_kept): they keep the
// old content.
bool replace_input(new_file& file, const std::string& input, const file_identity& id, backup_registry& backups,
                   reporter& rep, backup_control backup = backup_control::simple);

// new_file::discard(), with a file that stays said: the failed call, then
// a tmp_not_removed event with its name. False then.
bool discard_replacement(new_file& file, reporter& rep);

}  // namespace mavpack
