// A small buffered binary file stream over POSIX descriptors, with the
// operations the level-file code needs: byte and block I/O, seek, position,
// flush, fsync and a sticky error flag that the end of the file never sets.
// A write stream writes at its own position (pwrite), so seeking it is free.
//
// All system calls of the tool go through the sys_* wrappers below, so tests
// can make any one of them fail on purpose (see set_io_fault_hook).
#pragma once

#include <dirent.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "mavpack/files.hpp"
#include "mavpack/report.hpp"

namespace mavpack {

enum class io_op {
  open, read, write, seek, fsync, close, stat, remove, rename,
  lstat, fstat, fchmod, fchown, link, flock, opendir, readdir, closedir, copy_range, readlink, getcwd
};
// The call's own name ("rename"), for messages and test tables.
const char* io_op_name(io_op op);

// Called before every system call; returning true makes that call fail
// instead of running, with the errno the hook set, or else `err`. Only
// tests install one.
using io_fault_hook = bool (*)(io_op);
void set_io_fault_hook(io_fault_hook hook, int err = EIO);

int sys_open(const char* path, int flags, mode_t mode = 0);
ssize_t sys_read(int fd, void* buf, std::size_t n);
ssize_t sys_write(int fd, const void* buf, std::size_t n);
// pwrite(2): a write at `offset`, which leaves the descriptor's offset alone.
// A write to the fault hook, like sys_write.
ssize_t sys_pwrite(int fd, const void* buf, std::size_t n, off_t offset);
off_t sys_lseek(int fd, off_t offset, int whence);
int sys_fsync(int fd);
int sys_close(int fd);
int sys_stat(const char* path, struct stat* st);
int sys_fstat(int fd, struct stat* st);
int sys_lstat(const char* path, struct stat* st);
int sys_unlink(const char* path);
int sys_rename(const char* from, const char* to);
int sys_link(const char* from, const char* to);
// readlink(2) into *target, whatever its length.
int sys_readlink(const char* path, std::string* target);
// getcwd(3) into *dir, whatever its length.
int sys_getcwd(std::string* dir);
// rename(2) that fails with EEXIST instead of replacing a file at `to`
// (renameat2's RENAME_NOREPLACE); counted as a rename by the fault hook.
int sys_rename_noreplace(const char* from, const char* to);
// copy_file_range(2) from the input descriptor's own offset to *out_offset,
// moving both on.
ssize_t sys_copy_file_range(int fd_in, int fd_out, off_t* out_offset, std::size_t n);
int sys_fchmod(int fd, mode_t mode);
int sys_fchown(int fd, uid_t uid, gid_t gid);
int sys_flock(int fd, int operation);
// Sets the file-creation mask and returns the old one; it cannot fail, so no
// hook sees it.
mode_t sys_umask(mode_t mask);
DIR* sys_opendir(const char* path);
// The next entry; null at the end (errno 0) or on a failure (errno set).
struct dirent* sys_readdir(DIR* dir);
int sys_closedir(DIR* dir);

// io_failure, the first failed system call of a stream, is public (files.hpp).

// Why a file could not be opened for reading: the system call that failed
// and its errno, or what the file is instead of a regular file.
struct open_failure {
  const char* call = nullptr;
  int err = 0;
  special_file special = special_file::none;  // a FIFO, device or socket; then call is null
};

// What a file on disk is and how it stood at one moment: enough to see
// later whether a name still names it unchanged, and to give a successor
// the same permissions and owner.
struct file_identity {
  dev_t dev = 0;
  ino_t ino = 0;
  std::uint64_t size = 0;
  struct timespec mtime {};
  struct timespec ctime {};  // changes with any write, even one that puts mtime back
  mode_t mode = 0;
  uid_t uid = 0;
  gid_t gid = 0;
};
file_identity identity_of(const struct stat& st);

// What a file that is neither a regular file nor a directory is; none for
// those two.
special_file special_file_kind(mode_t mode);

class file_stream {
 public:
  enum class mode { read, write };

  // What a read stream takes in at a time unless asked otherwise: enough for
  // the header in one read.
  static constexpr std::size_t default_read_ahead = 8 * 1024;

  // Opens an existing file for reading without waiting on it: a regular
  // file or a directory is opened, a FIFO, a device or a socket is refused
  // at once. Null when refused or when it cannot be opened, with the reason
  // in *why. Reads fill a buffer of read_ahead bytes (at least the default);
  // blocks larger than what is left in it bypass it.
  static std::unique_ptr<file_stream> open_read(const std::string& path, open_failure* why = nullptr,
                                                std::size_t read_ahead = default_read_ahead);
  // Creates a new file for writing with O_EXCL, so an existing file or a
  // planted symbolic link is never followed or truncated.
  static std::unique_ptr<file_stream> create_new(const std::string& path, mode_t perms);

  ~file_stream();  // closes without reporting; call close() to see the result
  file_stream(const file_stream&) = delete;
  file_stream& operator=(const file_stream&) = delete;

  // 0..255, or -1 at the end or after an error. Inline while the buffer
  // lasts: a header is read and written a byte at a time.
  int get_byte() { return pos_ < len_ ? buf_[pos_++] : get_byte_refilled(); }
  // Failure shows in error().
  void put_byte(std::uint8_t b) {
    if (mode_ == mode::write && !error_ && pos_ < size_) buf_[pos_++] = b;
    else put_byte_drained(b);
  }
  // Whole-block transfers: true only when every byte moved.
  bool read_block(void* buf, std::size_t n);
  bool write_block(const void* buf, std::size_t n);
  // Copies the next n bytes of `from` (a read stream) to this write
  // stream, in the kernel where it offers that, else in 1 MiB blocks through
  // both streams. True only when every byte moved; a failure of the
  // in-kernel copy counts as a failed write of this stream.
  bool copy_from(file_stream& from, std::uint64_t n);
  bool seek(std::uint64_t offset);  // from the start of the file
  std::uint64_t tell() const;
  bool flush();
  bool sync();                      // flush, then fsync
  bool close();                     // flush and close; false if either failed
  bool error() const { return error_; }
  int fd() const { return fd_; }
  // What a read stream's file was when it was opened.
  const file_identity& opened() const { return opened_; }
  // Why the stream's first failed system call failed; for reporting only.
  const io_failure& failure() const { return failure_; }

 private:
  file_stream(int fd, mode m, std::unique_ptr<std::uint8_t[]> buf, std::size_t size);
  bool fill();
  bool drain();
  int get_byte_refilled();
  void put_byte_drained(std::uint8_t b);
  void failed(io_op op);

  int fd_;
  mode mode_;
  std::unique_ptr<std::uint8_t[]> buf_;
  std::size_t size_;                // bytes in buf_
  std::size_t pos_ = 0;             // next byte in buf_
  std::size_t len_ = 0;             // valid bytes in buf_ (read mode)
  std::uint64_t file_pos_ = 0;      // file offset of buf_[0]
  bool error_ = false;
  bool eof_ = false;
  io_failure failure_;
  file_identity opened_;
};

}  // namespace mavpack
