// The one temporary-file class, new_file (files.hpp), as the library holds
// it: its record, and what the replacement of a locked file, which is built
// on it, needs besides the public steps (a name of its own choosing, the
// stream to write through, the record of where the file stands).
//
// A new file for `target` (a picture, a map, a level file's replacement):
//   1. is made exclusively (mode 0600, no link followed) under a name beside
//      the target that no other run or writer shares (new_file::create), or
//      under one the caller chose (new_file::impl::make), and a fatal signal
//      removes it while it is not in place;
//   2. is written through new_file::write() or stream_of();
//   3. is committed: permissions, flush, fsync, close, each checked;
//   4. takes its target's name by one rename (install, install_new,
//      install_pair, install_all), or, for a replacement, as
//      replace_file.hpp says.
// The steps report nothing: a failure leaves the call and its errno in
// failure() (or in `why`), for the caller to word.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <memory>
#include <string>

#include "mavpack/files.hpp"
#include "stream.hpp"

namespace mavpack {

struct MAVPACK_HIDDEN new_file::impl {
  impl(std::string n, std::unique_ptr<file_stream> s, const struct stat& st);
  ~impl();  // removes the file unless it was put in place or discard() tried
  impl(const impl&) = delete;
  impl& operator=(const impl&) = delete;

  std::string name;
  std::unique_ptr<file_stream> stream;  // null once committed
  dev_t dev;
  ino_t ino;
  uid_t uid;  // the owner and group the file was created with
  gid_t gid;
  bool replaced = false;
  int watch_slot = -1;
  bool discarded = false;
  io_failure failure;
  io_failure written;  // a failed new_file::write(), which the stream keeps
  target_holds holds = target_holds::old_content;

  // Records the first failure; false.
  bool fail(const char* call, int err);
  // Removes `target` again where it still names this file, which it was
  // given: `after` once it is gone, new_content while it stays there.
  target_holds take_back(const std::string& target, target_holds after);
  // Done once the file has its target's name.
  void installed();
  // Removes the file now, unless it has been put in place. False when it
  // stays, with the failed call ("lstat" or "remove") in *why.
  bool discard(io_failure* why);

  static impl& of(new_file& f) { return *f.impl_; }
  static const impl& of(const new_file& f) { return *f.impl_; }
  // Takes a stream just made exclusively under `name` as a new file, watched
  // for a fatal signal; the caller holds the fatal signals. Null with *why
  // when its fstat fails (why->call) or there is no memory (why->call null),
  // the file then removed again (why->left naming it where it stays).
  static std::unique_ptr<new_file> make(std::string name, std::unique_ptr<file_stream> stream, io_failure* why);
};

// Creates a stream exclusively (mode 0600, no link followed) under
// unique_tmp_name_for(target, n), trying the next n while the name is
// taken; its name in *name. Null with *why ("open" and its errno).
std::unique_ptr<file_stream> open_unique(const std::string& target, std::string* name, io_failure* why);

// The new file's stream; valid until it is committed or released. A record
// that must own its stream while it is written takes it with
// release_stream() and gives it back with adopt_stream() before the commit.
file_stream& stream_of(new_file& f);
std::unique_ptr<file_stream> release_stream(new_file& f);
void adopt_stream(new_file& f, std::unique_ptr<file_stream> s);

// The directory that holds the file on this system, for syncing it.
std::string directory_of(const std::string& name);

// File systems without hard links say so with one of these.
bool no_hard_links(int err);

// A file system that keeps no permissions (FAT through FUSE) says so with
// one of these; the new file then has whatever that file system shows.
bool keeps_no_permissions(int err);

}  // namespace mavpack
