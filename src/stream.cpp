#include "stream.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <utility>

namespace mavpack {

namespace {

// A write stream's buffer holds the 6408-byte header, so writing it is one
// system call. Planes and blocks of trailing data are larger and go around
// the buffer, straight between the file and the caller's memory.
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
    case io_op::copy_range: return "copy_file_range";
    case io_op::readlink: return "readlink";
    case io_op::getcwd: return "getcwd";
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
  do r = ::copy_file_range(fd_in, nullptr, fd_out, out_offset, n, 0);
  while (r < 0 && errno == EINTR);
  return r;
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

int sys_readlink(const char* path, std::string* target) {
  if (faulted(io_op::readlink)) return -1;
  // A link longer than the buffer fills it: then a larger one.
  for (std::size_t size = 256;; size *= 2) {
    std::string buf(size, '\0');
    const ssize_t n = ::readlink(path, buf.data(), size);
    if (n < 0) return -1;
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

mode_t sys_umask(mode_t mask) { return ::umask(mask); }

DIR* sys_opendir(const char* path) {
  if (faulted(io_op::opendir)) return nullptr;
  return ::opendir(path);
}

struct dirent* sys_readdir(DIR* dir) {
  if (faulted(io_op::readdir)) return nullptr;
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
  return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
}

file_identity identity_of(const struct stat& st) {
  file_identity id;
  id.dev = st.st_dev;
  id.ino = st.st_ino;
  id.size = static_cast<std::uint64_t>(st.st_size);
  id.mtime = st.st_mtim;
  id.ctime = st.st_ctim;
  id.mode = st.st_mode;
  id.uid = st.st_uid;
  id.gid = st.st_gid;
  return id;
}

special_file special_file_kind(mode_t mode) {
  if (S_ISFIFO(mode)) return special_file::fifo;
  if (S_ISCHR(mode)) return special_file::character_device;
  if (S_ISBLK(mode)) return special_file::block_device;
  if (S_ISSOCK(mode)) return special_file::socket;
  return special_file::none;
}

file_stream::file_stream(int fd, mode m, std::unique_ptr<std::uint8_t[]> buf, std::size_t size)
    : fd_(fd), mode_(m), buf_(std::move(buf)), size_(size) {}

std::unique_ptr<file_stream> file_stream::open_read(const std::string& path, open_failure* why,
                                                    std::size_t read_ahead) {
  open_failure none;
  open_failure& f = why != nullptr ? *why : none;
  f = open_failure{};
  auto failed = [&f](const char* call) {
    f.call = call;
    f.err = errno;
    return nullptr;
  };
  const std::size_t size = std::max(read_ahead, default_read_ahead);
  std::unique_ptr<std::uint8_t[]> buf(new (std::nothrow) std::uint8_t[size]);
  if (!buf) {
    errno = ENOMEM;
    return failed("open");
  }
  // Without O_NONBLOCK, opening a FIFO waits for a writer, for ever.
  int fd = sys_open(path.c_str(), O_RDONLY | O_NONBLOCK);
  if (fd < 0 && errno == EWOULDBLOCK) {
    // Another process (a file server) holds a lease on it: a regular file
    // is opened as before, waiting until the lease has been given up.
    struct stat st {};
    if (sys_stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
      fd = sys_open(path.c_str(), O_RDONLY);
    else
      errno = EWOULDBLOCK;
  }
  if (fd < 0) {
    failed("open");
    // A socket cannot be opened at all: say what it is rather than ENXIO.
    struct stat st {};
    if (f.err == ENXIO && sys_stat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) {
      f.call = nullptr;
      f.special = special_file_kind(st.st_mode);
    }
    errno = f.err;
    return nullptr;
  }
  struct stat st {};
  if (sys_fstat(fd, &st) != 0) {
    failed("fstat");
    sys_close(fd);
    errno = f.err;
    return nullptr;
  }
  if (const special_file kind = special_file_kind(st.st_mode); kind != special_file::none) {
    sys_close(fd);
    f.special = kind;
    errno = f.err = EINVAL;
    return nullptr;
  }
  // O_NONBLOCK stays: it changes nothing for a regular file or a directory,
  // whose reads wait for the disk all the same (open(2)).
  std::unique_ptr<file_stream> s(new (std::nothrow) file_stream(fd, mode::read, std::move(buf), size));
  if (!s) {
    sys_close(fd);
    errno = ENOMEM;
    failed("open");
    return nullptr;
  }
  s->opened_ = identity_of(st);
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
  std::unique_ptr<file_stream> s(new (std::nothrow) file_stream(fd, mode::write, std::move(buf), buffer_size));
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
  ssize_t r = sys_read(fd_, buf_.get(), size_);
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

int file_stream::get_byte_refilled() {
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
    ssize_t r = sys_pwrite(fd_, buf_.get() + done, pos_ - done, static_cast<off_t>(file_pos_ + done));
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

void file_stream::put_byte_drained(std::uint8_t b) {
  if (mode_ != mode::write || error_) {
    error_ = true;
    return;
  }
  if (pos_ == size_ && !drain()) return;
  buf_[pos_++] = b;
}

bool file_stream::write_block(const void* buf, std::size_t n) {
  if (mode_ != mode::write || error_) {
    error_ = true;
    return false;
  }
  const auto* in = static_cast<const std::uint8_t*>(buf);
  // Small writes gather in the buffer; plane-sized ones go out directly.
  if (n <= size_ - pos_ && (n < direct_threshold || pos_ != 0)) {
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
    ssize_t r = sys_pwrite(fd_, in, n, static_cast<off_t>(file_pos_));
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

bool file_stream::copy_from(file_stream& from, std::uint64_t n) {
  if (mode_ != mode::write || error_ || from.mode_ != mode::read || from.error_) {
    error_ = true;
    return false;
  }
  // What `from` has read ahead goes first; then both descriptors' offsets
  // stand where the streams do.
  const std::size_t ahead = static_cast<std::size_t>(std::min<std::uint64_t>(n, from.len_ - from.pos_));
  if (!write_block(from.buf_.get() + from.pos_, ahead)) return false;
  from.pos_ += ahead;
  n -= ahead;
  if (n == 0) return true;
  if (!drain()) return false;
  from.file_pos_ += from.len_;
  from.pos_ = from.len_ = 0;
  // In-kernel copies in large pieces, so that each call stays interruptible.
  constexpr std::uint64_t piece = std::uint64_t{1} << 30;
  while (n > 0) {
    auto out_offset = static_cast<off_t>(file_pos_);
    const ssize_t r =
        sys_copy_file_range(from.fd_, fd_, &out_offset, static_cast<std::size_t>(std::min(n, piece)));
    if (r > 0) {
      from.file_pos_ += static_cast<std::uint64_t>(r);
      file_pos_ += static_cast<std::uint64_t>(r);
      n -= static_cast<std::uint64_t>(r);
      continue;
    }
    if (r == 0) return false;  // the input ended early
    if (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP) break;
    failed(io_op::write);
    error_ = true;
    return false;
  }
  // Where the kernel copies nothing between these files: large blocks.
  constexpr std::size_t block_size = std::size_t{1} << 20;
  std::unique_ptr<std::uint8_t[]> block;
  if (n > 0) block.reset(new (std::nothrow) std::uint8_t[block_size]);
  if (n > 0 && !block) {
    errno = ENOMEM;
    failed(io_op::write);
    error_ = true;
    return false;
  }
  while (n > 0) {
    const std::size_t k = static_cast<std::size_t>(std::min<std::uint64_t>(n, block_size));
    if (!from.read_block(block.get(), k) || !write_block(block.get(), k)) return false;
    n -= k;
  }
  return true;
}

bool file_stream::seek(std::uint64_t offset) {
  if (fd_ < 0) return false;
  if (mode_ == mode::write) {
    // Writes go to the stream's own position: nothing to ask the system.
    if (!flush()) return false;
    file_pos_ = offset;
    return true;
  }
  if (offset >= file_pos_ && offset <= file_pos_ + len_ && !error_) {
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

}  // namespace mavpack
