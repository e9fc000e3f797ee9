/*
 * Thin wrappers around system calls that keep their return values and errno, with a hook in front
 * through which a caller can make a chosen kind of operation fail. A wrapper with a hook asks it
 * once, before the real call, and on a fault returns the call's own failure value with errno set.
 * Opening, the transfers and locking are repeated when a signal interrupts them, so callers don't
 * see a real EINTR from those. Short transfers are passed on as they are, and the caller has to
 * loop.
 */
#include "sys_calls.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

namespace mavpack {

namespace {

// Plain globals without a lock, so the hook must not be changed while another thread makes these
// calls.
io_fault_hook fault_hook = nullptr;
int fault_errno = EIO;

// A hook that fails a call may set errno to the error it wants; otherwise
// the call fails with the error given to set_io_fault_hook.
bool faulted(io_op op) {
  if (fault_hook == nullptr) return false;
  // Cleared so that an error chosen by the hook can be told from one left by an earlier call; when
  // the call goes ahead, the caller's errno is put back.
  const int saved = errno;
  errno = 0;
  if (fault_hook(op)) {
    if (errno == 0) errno = fault_errno;
    return true;
  }
  errno = saved;
  return false;
}

}  // namespace

// A null hook turns the faults off.
void set_io_fault_hook(io_fault_hook hook, int err) {
  fault_hook = hook;
  fault_errno = err;
}

const char* io_op_name(io_op op) {
  switch (op) {
    case io_op::open: return "open";
    case io_op::read: return "read";
    case io_op::write: return "write";
    case io_op::seek: return "seek";
    case io_op::fsync: return "fsync";
    case io_op::close: return "close";
    case io_op::stat: return "stat";
    case io_op::remove: return "remove";
    case io_op::rename: return "rename";
    case io_op::lstat: return "lstat";
    case io_op::fstat: return "fstat";
    case io_op::fchmod: return "fchmod";
    case io_op::fchown: return "fchown";
    case io_op::link: return "link";
    case io_op::flock: return "flock";
    case io_op::opendir: return "opendir";
    case io_op::readdir: return "readdir";
    case io_op::closedir: return "closedir";
    case io_op::copy_range: return "copy_file_range";
    case io_op::readlink: return "readlink";
    case io_op::getcwd: return "getcwd";
  }
  // Reached only by a value that is none of the cases above.
  return "?";
}

int sys_open(const char* path, int flags, mode_t mode) {
  if (faulted(io_op::open)) return -1;
  int fd;
  // The hook stays outside the loop, so an injected EINTR does reach the caller. O_CLOEXEC keeps
  // the descriptor from passing to a program started by exec.
  do fd = ::open(path, flags | O_CLOEXEC, mode);
  while (fd < 0 && errno == EINTR);
  return fd;
}

ssize_t sys_read(int fd, void* buf, std::size_t n) {
  if (faulted(io_op::read)) return -1;
  ssize_t r;
  do r = ::read(fd, buf, n);
  while (r < 0 && errno == EINTR);
  return r;
}

ssize_t sys_write(int fd, const void* buf, std::size_t n) {
  if (faulted(io_op::write)) return -1;
  ssize_t r;
  do r = ::write(fd, buf, n);
  while (r < 0 && errno == EINTR);
  return r;
}

// Leaves the descriptor's own offset alone, and shares the write fault with sys_write.
ssize_t sys_pwrite(int fd, const void* buf, std::size_t n, off_t offset) {
  if (faulted(io_op::write)) return -1;
  ssize_t r;
  do r = ::pwrite(fd, buf, n, offset);
  while (r < 0 && errno == EINTR);
  return r;
}

off_t sys_lseek(int fd, off_t offset, int whence) {
  if (faulted(io_op::seek)) return -1;
  return ::lseek(fd, offset, whence);
}

int sys_fsync(int fd) {
  if (faulted(io_op::fsync)) return -1;
  return ::fsync(fd);
}

ssize_t sys_copy_file_range(int fd_in, int fd_out, off_t* out_offset, std::size_t n) {
  if (faulted(io_op::copy_range)) return -1;
  ssize_t r;
  // The null input offset makes the kernel read at fd_in's own position and advance it, while the
  // output position is taken from and advanced in *out_offset only.
  do r = ::copy_file_range(fd_in, nullptr, fd_out, out_offset, n, 0);
  while (r < 0 && errno == EINTR);
  return r;
}

int sys_close(int fd) {
  if (faulted(io_op::close)) {
    ::close(fd);  // the descriptor must not leak even when the close "fails"
    return -1;
  }
  // Not repeated on EINTR: Linux has released the descriptor by then, and a second close could hit
  // one that another thread has just opened.
  return ::close(fd);
}

int sys_stat(const char* path, struct stat* st) {
  if (faulted(io_op::stat)) return -1;
  return ::stat(path, st);
}

int sys_fstat(int fd, struct stat* st) {
  if (faulted(io_op::fstat)) return -1;
  return ::fstat(fd, st);
}

int sys_lstat(const char* path, struct stat* st) {
  if (faulted(io_op::lstat)) return -1;
  return ::lstat(path, st);
}

int sys_link(const char* from, const char* to) {
  if (faulted(io_op::link)) return -1;
  return ::link(from, to);
}

int sys_readlink(const char* path, std::string* target) {
  if (faulted(io_op::readlink)) return -1;
  // A link longer than the buffer fills it: then a larger one.
  for (std::size_t size = 256;; size *= 2) {
    std::string buf(size, '\0');
    const ssize_t n = ::readlink(path, buf.data(), size);
    if (n < 0) return -1;
    // A full buffer may hold a cut name, so a target of exactly 256 bytes is read again with 512.
    // *target changes only on success.
    if (static_cast<std::size_t>(n) < size) {
      buf.resize(static_cast<std::size_t>(n));
      *target = std::move(buf);
      return 0;
    }
  }
}

int sys_getcwd(std::string* dir) {
  if (faulted(io_op::getcwd)) return -1;
  for (std::size_t size = 256;; size *= 2) {
    std::string buf(size, '\0');
    if (::getcwd(buf.data(), size) != nullptr) {
      buf.resize(std::strlen(buf.c_str()));
      *dir = std::move(buf);
      return 0;
    }
    // ERANGE means the path and its terminator did not fit: 256 characters need 257 bytes, so the
    // next round offers 512.
    if (errno != ERANGE) return -1;
  }
}

int sys_fchmod(int fd, mode_t mode) {
  if (faulted(io_op::fchmod)) return -1;
  return ::fchmod(fd, mode);
}

int sys_fchown(int fd, uid_t uid, gid_t gid) {
  if (faulted(io_op::fchown)) return -1;
  return ::fchown(fd, uid, gid);
}

int sys_flock(int fd, int operation) {
  if (faulted(io_op::flock)) return -1;
  int r;
  do r = ::flock(fd, operation);
  while (r < 0 && errno == EINTR);
  return r;
}

// Has no hook because umask cannot fail.
mode_t sys_umask(mode_t mask) { return ::umask(mask); }

DIR* sys_opendir(const char* path) {
  if (faulted(io_op::opendir)) return nullptr;
  return ::opendir(path);
}

struct dirent* sys_readdir(DIR* dir) {
  if (faulted(io_op::readdir)) return nullptr;
  // readdir returns null both at the end and on an error; with errno cleared first, null with
  // errno still 0 means the end.
  errno = 0;
  return ::readdir(dir);
}

int sys_closedir(DIR* dir) {
  if (faulted(io_op::closedir)) {
    ::closedir(dir);  // as sys_close: nothing may leak
    return -1;
  }
  return ::closedir(dir);
}

int sys_unlink(const char* path) {
  if (faulted(io_op::remove)) return -1;
  return ::unlink(path);
}

int sys_rename(const char* from, const char* to) {
  if (faulted(io_op::rename)) return -1;
  return ::rename(from, to);
}

int sys_rename_noreplace(const char* from, const char* to) {
  if (faulted(io_op::rename)) return -1;
#if defined(RENAME_NOREPLACE)
  // Refuses with EEXIST when the new name is taken, checking and renaming in one step, so no other
  // process can slip a file in between.
  return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
#else
  // No such call (WebAssembly): the caller falls back as it does where the
  // file system cannot refuse to replace.
  (void)from;
  (void)to;
  errno = ENOSYS;
  return -1;
#endif
}

}  // namespace mavpack
