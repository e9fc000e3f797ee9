#include "stream.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

namespace {

// Holds the 6408-byte header, so reading or writing it is one system call.
// Planes and blocks of trailing data are larger and go around the buffer,
// straight between the file and the caller's memory.
constexpr std::size_t buffer_size = 8 * 1024;
constexpr std::size_t direct_threshold = buffer_size;

io_fault_hook fault_hook = nullptr;
int fault_errno = EIO;

// A hook that fails a call may set errno to the error it wants; otherwise
// the call fails with the error given to set_io_fault_hook.
bool faulted(io_op op) {
  if (fault_hook == nullptr) return false;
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
  }
  return "?";
}

int sys_open(const char* path, int flags, mode_t mode) {
  if (faulted(io_op::open)) return -1;
  int fd;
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

off_t sys_lseek(int fd, off_t offset, int whence) {
  if (faulted(io_op::seek)) return -1;
  return ::lseek(fd, offset, whence);
}

int sys_fsync(int fd) {
  if (faulted(io_op::fsync)) return -1;
  return ::fsync(fd);
}

int sys_close(int fd) {
  if (faulted(io_op::close)) {
    ::close(fd);  // the descriptor must not leak even when the close "fails"
    return -1;
  }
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

DIR* sys_opendir(const char* path) {
  if (faulted(io_op::opendir)) return nullptr;
  return ::opendir(path);
}

struct dirent* sys_readdir(DIR* dir) {
  if (faulted(io_op::readdir)) return nullptr;
  return ::readdir(dir);
}

int sys_closedir(DIR* dir) {
  if (faulted(io_op::closedir)) {
    ::closedir(dir);  // as with close: the stream must not leak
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

file_identity identity_of(const struct stat& st) {
  file_identity id;
  id.dev = st.st_dev;
  id.ino = st.st_ino;
  id.size = static_cast<std::uint64_t>(st.st_size);
  id.mtime = st.st_mtim;
  id.mode = st.st_mode;
  id.uid = st.st_uid;
  id.gid = st.st_gid;
  return id;
}

file_stream::file_stream(int fd, mode m, std::unique_ptr<std::uint8_t[]> buf)
    : fd_(fd), mode_(m), buf_(std::move(buf)) {}

std::unique_ptr<file_stream> file_stream::open_read(const std::string& path) {
  std::unique_ptr<std::uint8_t[]> buf(new (std::nothrow) std::uint8_t[buffer_size]);
  if (!buf) {
    errno = ENOMEM;
    return nullptr;
  }
  int fd = sys_open(path.c_str(), O_RDONLY);
  if (fd < 0) return nullptr;
  std::unique_ptr<file_stream> s(new (std::nothrow) file_stream(fd, mode::read, std::move(buf)));
  if (!s) {
    sys_close(fd);
    errno = ENOMEM;
  }
  return s;
}

std::unique_ptr<file_stream> file_stream::create_new(const std::string& path, mode_t perms) {
  std::unique_ptr<std::uint8_t[]> buf(new (std::nothrow) std::uint8_t[buffer_size]);
  if (!buf) {
    errno = ENOMEM;
    return nullptr;
  }
  int fd = sys_open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, perms);
  if (fd < 0) return nullptr;
  std::unique_ptr<file_stream> s(new (std::nothrow) file_stream(fd, mode::write, std::move(buf)));
  if (!s) {
    sys_close(fd);
    sys_unlink(path.c_str());
    errno = ENOMEM;
  }
  return s;
}

void file_stream::failed(io_op op) {
  if (failure_.call == nullptr) failure_ = {io_op_name(op), errno};
}

file_stream::~file_stream() {
  if (fd_ >= 0) close();
}

bool file_stream::fill() {
  if (error_ || eof_) return false;
  file_pos_ += len_;
  pos_ = len_ = 0;
  ssize_t r = sys_read(fd_, buf_.get(), buffer_size);
  if (r < 0) {
    failed(io_op::read);
    error_ = true;
    return false;
  }
  if (r == 0) {
    eof_ = true;
    return false;
  }
  len_ = static_cast<std::size_t>(r);
  return true;
}

int file_stream::get_byte() {
  if (mode_ != mode::read) return -1;
  if (pos_ == len_ && !fill()) return -1;
  return buf_[pos_++];
}

bool file_stream::read_block(void* buf, std::size_t n) {
  if (mode_ != mode::read || error_) return false;
  auto* out = static_cast<std::uint8_t*>(buf);
  std::size_t have = len_ - pos_;
  if (have >= n) {
    std::memcpy(out, buf_.get() + pos_, n);
    pos_ += n;
    return true;
  }
  std::memcpy(out, buf_.get() + pos_, have);
  pos_ = len_;
  out += have;
  n -= have;
  // Plane-sized blocks go straight into the caller's memory, saving a copy.
  if (n >= direct_threshold) {
    file_pos_ += len_;
    pos_ = len_ = 0;
    while (n > 0 && !eof_) {
      ssize_t r = sys_read(fd_, out, n);
      if (r < 0) {
        failed(io_op::read);
        error_ = true;
        return false;
      }
      if (r == 0) {
        eof_ = true;
        break;
      }
      file_pos_ += static_cast<std::uint64_t>(r);
      out += r;
      n -= static_cast<std::size_t>(r);
    }
    return n == 0;
  }
  while (n > 0) {
    if (!fill()) return false;
    std::size_t k = std::min(n, len_);
    std::memcpy(out, buf_.get(), k);
    pos_ = k;
    out += k;
    n -= k;
  }
  return true;
}

bool file_stream::drain() {
  std::size_t done = 0;
  while (done < pos_) {
    ssize_t r = sys_write(fd_, buf_.get() + done, pos_ - done);
    if (r <= 0) {
      if (r == 0) errno = ENOSPC;
      failed(io_op::write);
      error_ = true;
      return false;
    }
    done += static_cast<std::size_t>(r);
  }
  file_pos_ += pos_;
  pos_ = 0;
  return true;
}

void file_stream::put_byte(std::uint8_t b) {
  if (mode_ != mode::write || error_) {
    error_ = true;
    return;
  }
  if (pos_ == buffer_size && !drain()) return;
  buf_[pos_++] = b;
}

bool file_stream::write_block(const void* buf, std::size_t n) {
  if (mode_ != mode::write || error_) {
    error_ = true;
    return false;
  }
  const auto* in = static_cast<const std::uint8_t*>(buf);
  // Small writes gather in the buffer; plane-sized ones go out directly.
  if (n <= buffer_size - pos_ && (n < direct_threshold || pos_ != 0)) {
    std::memcpy(buf_.get() + pos_, in, n);
    pos_ += n;
    return true;
  }
  if (!drain()) return false;
  if (n < direct_threshold) {
    std::memcpy(buf_.get(), in, n);
    pos_ = n;
    return true;
  }
  while (n > 0) {
    ssize_t r = sys_write(fd_, in, n);
    if (r <= 0) {
      if (r == 0) errno = ENOSPC;
      failed(io_op::write);
      error_ = true;
      return false;
    }
    file_pos_ += static_cast<std::uint64_t>(r);
    in += r;
    n -= static_cast<std::size_t>(r);
  }
  return true;
}

bool file_stream::seek(std::uint64_t offset) {
  if (fd_ < 0) return false;
  if (mode_ == mode::write) {
    if (!flush()) return false;
  } else if (offset >= file_pos_ && offset <= file_pos_ + len_ && !error_) {
    // Inside the buffer: no system call needed.
    pos_ = static_cast<std::size_t>(offset - file_pos_);
    eof_ = false;
    return true;
  }
  if (sys_lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0) {
    failed(io_op::seek);
    return false;
  }
  file_pos_ = offset;
  pos_ = len_ = 0;
  eof_ = false;
  return true;
}

std::uint64_t file_stream::tell() const { return file_pos_ + pos_; }

bool file_stream::flush() {
  if (mode_ != mode::write) return !error_;
  if (error_) return false;
  return drain();
}

bool file_stream::sync() {
  if (!flush()) return false;
  if (sys_fsync(fd_) != 0) {
    failed(io_op::fsync);
    error_ = true;
    return false;
  }
  return true;
}

bool file_stream::close() {
  if (fd_ < 0) return false;
  bool ok = flush();
  if (sys_close(fd_) != 0) {
    failed(io_op::close);
    ok = false;
  }
  fd_ = -1;
  return ok;
}
