// Writing a new version of a file beside it and putting it in the file's
// place, so that the file's name always holds a complete file.
//
// A caller that rewrites `input`:
//   1. opens `input`, which records the file as it stands (identity, size,
//      mtime, ctime, owner), and takes its conversion lock with lock_input();
//   2. makes the new file with tmp_file::create(input, id) and writes it
//      through stream();
//   3. calls commit(id): owner and permissions from the input, flush, fsync,
//      close, each checked;
//   4. calls replace(input, id): the input keeps its old content under the
//      backup name, the new file takes the input's name;
//   5. closes the input, which releases the lock.
// A tmp_file that is destroyed before replace() succeeded removes its file,
// on every path. Every step hands its own failure to the caller's reporter
// (a failed system call with its name, path and errno) and yields false.
//
// A caller that makes a new file for `target` (a picture, a map) instead:
//   1. makes it with tmp_file::create_for(target, &why), under a name
//      beside the target that no other run or writer shares;
//   2. writes it through stream() and calls commit_new();
//   3. puts it in place with install(target), or two such files at once
//      with install_pair(), or with install_new(target) where target must
//      not exist yet.
// These steps report nothing: a failure leaves the call and its errno in
// failure() (or in `why`), for the caller to word.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "mavpack/files.hpp"
#include "mavpack/level_replace.hpp"
#include "mavpack/report.hpp"
#include "backup_names.hpp"
#include "stream.hpp"

namespace mavpack {

// Takes the input's conversion lock without waiting (another run that holds
// it is converting the file). The lock lasts as long as `in` stays open.
// False after reporting, with the errno in *err (EWOULDBLOCK: another run
// holds the lock).
bool lock_input(file_stream& in, const std::string& name, reporter& rep, int* err = nullptr);

// True when `name` still names the file `id` describes, with the size,
// modification time and change time it had then; false after reporting
// otherwise.
bool input_unchanged(const std::string& name, const file_identity& id, reporter& rep);

// The name tmp_file::create_for tries for `target` as its attempt-th try:
// "." + the target's last component + ".PID.N.tmp" in the target's
// directory, the component shortened (at a character boundary) so that the
// name fits in a directory entry.
std::string unique_tmp_name_for(const std::string& target, unsigned long attempt);

// The first failed system call of a stream, if it had one, as an event.
void report_stream_failure(const file_stream& s, const std::string& name, reporter& rep);

class tmp_file {
 public:
  // Removes a leftover at tmp_name_for(input), creates the file exclusively
  // (mode 0600, no link followed) and has a fatal signal remove it. Refuses
  // an input that its own temporary name names. Null after reporting
  // a cannot_create_tmp event (and tmp_not_removed when a file it made
  // could not be removed again).
  // With tmp_naming::unique the file is made as create_for() makes it
  // (the input never in the way), and a failure is reported the same way;
  // the input's temporary files of that form that runs of this user left
  // when they were killed (their process no longer runs) are removed first.
  static std::unique_ptr<tmp_file> create(const std::string& input, const file_identity& id, reporter& rep,
                                          tmp_naming naming = tmp_naming::pid_form);
  // A new file to take `target`'s name: created exclusively (mode 0600, no
  // link followed) under unique_tmp_name_for(target, n), trying the next n
  // while the name is taken, and watched for a fatal signal. Null with *why
  // set on failure (why->left naming a file it made that could not be
  // removed again); reports nothing.
  static std::unique_ptr<tmp_file> create_for(const std::string& target, io_failure* why);

  ~tmp_file();  // removes the file unless replace() succeeded or discard() tried
  tmp_file(const tmp_file&) = delete;
  tmp_file& operator=(const tmp_file&) = delete;

  // Removes the file now, unless it has been put in place. A file that
  // cannot be removed stays, and is said: the failed call, then a
  // tmp_not_removed event with its name. False then.
  bool discard(reporter& rep);

  const std::string& name() const { return name_; }
  // The file's device and inode number, whichever name it has.
  dev_t dev() const { return dev_; }
  ino_t ino() const { return ino_; }
  // The open file; valid until commit() or release_stream().
  file_stream& stream() { return *stream_; }
  // For a record that must own its stream while it is written; give it
  // back with adopt_stream() before commit().
  std::unique_ptr<file_stream> release_stream() { return std::move(stream_); }
  void adopt_stream(std::unique_ptr<file_stream> s) { stream_ = std::move(s); }

  // Owner (best effort: only root may give a file away) and permission bits
  // of `like` (best effort only where the file system keeps none), then
  // flush, fsync and close.
  bool commit(const file_identity& like, reporter& rep);

  // With the fatal signals held: checks that `input` is still the file `id`
  // describes, removes the old backup, links the input to the backup name
  // and renames this file over the input, which never leaves the name empty.
  // Where the file system has no hard links, the input is renamed to the
  // backup name instead, and renamed back if this file cannot take its place.
  // A numbered backup takes the next free number and replaces nothing (a
  // link that fails for this file is removed again); with no backup this
  // file is only renamed over the input. A backup made is added to
  // `backups`, and a simple one named by it is refused. An input with other
  // hard links says so once it is replaced (other_names_kept): they keep the
  // old content.
  bool replace(const std::string& input, const file_identity& id, backup_registry& backups, reporter& rep,
               backup_control backup = backup_control::simple);

  // For a file of create_for(): the permissions a newly created file gets
  // (0666 less the umask; a file system that keeps none is let be), then
  // flush, fsync and close, each checked. False with failure().
  bool commit_new();
  // With the fatal signals held, renames the committed file over `target`
  // and syncs its directory. False with failure().
  bool install(const std::string& target);
  // As install(), but `target` must not exist: the file is linked to it
  // (EEXIST when the name is taken, and nothing changes) and its own name
  // removed. Where the file system has no hard links it is renamed without
  // replacing (EEXIST again), or, where it cannot refuse that either, once
  // the name is seen free. False with failure(); when its own name cannot
  // be removed the target's link goes again, and should that fail too,
  // holds() says that the new file stands under the target's name.
  bool install_new(const std::string& target);
  // Two committed files put in place as one: `first` over first_target,
  // then `second` over second_target. When the second cannot take its
  // place, the first new file is removed again, so that neither is left
  // (whatever first_target held before is gone then). False with the
  // failure() of the file whose step failed, and each file's holds() says
  // what its target holds: a first new file that could not be removed
  // again stands there still.
  static bool install_pair(tmp_file& first, const std::string& first_target, tmp_file& second,
                           const std::string& second_target);
  // Any number of committed files put in place as one, in their order, as
  // install_pair() does two: when one cannot take its place, the new files
  // put in place before it are removed again.
  static bool install_all(const std::vector<std::pair<tmp_file*, std::string>>& files);
  // The first failed call of create_for's file, and its errno.
  const io_failure& failure() const { return failure_; }
  // What the target's name holds after install(), install_new(),
  // install_pair() or install_all(): the new file once one of them put it
  // there (also when a later step failed and it could not be taken away
  // again), nothing when it was put there and taken away again, and what it
  // held before otherwise.
  target_holds holds() const { return holds_; }

 private:
  tmp_file(std::string name, std::unique_ptr<file_stream> stream, const struct stat& st);
  static std::unique_ptr<tmp_file> make(std::string name, std::unique_ptr<file_stream> stream,
                                        io_failure* why);
  bool fail(const char* call, int err);
  // Removes `target` again where it still names this file, which it was
  // given: `after` once it is gone, new_content while it stays there.
  target_holds take_back(const std::string& target, target_holds after);
  // Done once the file has its target's name.
  void installed();

  std::string name_;
  std::unique_ptr<file_stream> stream_;
  dev_t dev_;
  ino_t ino_;
  uid_t uid_;  // the owner and group the file was created with
  gid_t gid_;
  bool replaced_ = false;
  int watch_slot_ = -1;
  bool discarded_ = false;
  io_failure failure_;
  target_holds holds_ = target_holds::old_content;
};

}  // namespace mavpack
