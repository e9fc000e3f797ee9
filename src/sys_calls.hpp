// The system-call seam: every system call of the library goes through one
// of these sys_* wrappers, so that tests can make any one of them fail on
// purpose (see set_io_fault_hook).
#pragma once

#include <dirent.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <cstddef>
#include <string>

namespace mavpack {

enum class io_op {
  open,
  read,
  write,
  seek,
  fsync,
  close,
  stat,
  remove,
  rename,
  lstat,
  fstat,
  fchmod,
  fchown,
  link,
  flock,
  opendir,
  readdir,
  closedir,
  copy_range,
  readlink,
  getcwd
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
struct dir_closer {
  void operator()(DIR* d) const { sys_closedir(d); }
};

}  // namespace mavpack
