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

#include "messages.hpp"

namespace mavpack {

namespace {

// A write stream's buffer holds the 6408-byte header, so writing it is one
// system call. Planes and blocks of trailing data are larger and go around
// the buffer, straight between the file and the caller's memory.
constexpr std::size_t buffer_size = 8 * 1024;
constexpr std::size_t direct_threshold = buffer_size;

}  // namespace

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
  id.links = st.st_nlink;
  return id;
}

special_file special_file_kind(mode_t mode) {
  if (S_ISFIFO(mode)) return special_file::fifo;
  if (S_ISCHR(mode)) return special_file::character_device;
  if (S_ISBLK(mode)) return special_file::block_device;
  if (S_ISSOCK(mode)) return special_file::socket;
  return special_file::none;
}

namespace {

// open(2) for reading that does not wait on a FIFO. -1 with the failure in
// `f` (and errno) when the file cannot be opened.
int open_without_waiting(const std::string& path, open_failure& f) {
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
  if (fd >= 0) return fd;
  f.call = "open";
  f.err = errno;
  // A socket cannot be opened at all: say what it is rather than ENXIO.
  struct stat st {};
  if (f.err == ENXIO && sys_stat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) {
    f.call = nullptr;
    f.special = special_file_kind(st.st_mode);
  }
  errno = f.err;
  return -1;
}

}  // namespace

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
  const int fd = open_without_waiting(path, f);
  if (fd < 0) return nullptr;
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
    // This call created the file, so an empty one is not left behind; errno is set last because
    // the cleanup may change it.
    sys_unlink(path.c_str());
    errno = ENOMEM;
  }
  return s;
}

void file_stream::failed(io_op op) {
  if (failure_.call == nullptr) failure_ = {io_op_name(op), errno, {}};
}

file_stream::~file_stream() {
  if (fd_ >= 0) close();
}

// Discards the whole buffer, so callers use up its bytes first. Adding len_ brings file_pos_ to
// the descriptor's offset: 8192 with 100 bytes held becomes 8292, where the next read starts.
// After the end it fails without a system call until a seek clears eof_; error_ is never cleared.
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

// When the file ends early, the bytes there were are already copied and consumed: asking for 10
// with 4 left stores 4, returns false and leaves the position at the end.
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
    // The descriptor already stands behind the buffered bytes, so file_pos_ is moved there and the
    // buffer emptied. With 1000 bytes held, a request for 10000 leaves 9000 and comes this way;
    // one for 9000 leaves 8000 and goes through the buffer.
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

// Sends the first pos_ bytes, continuing after a partial write: if 5000 of 8192 are taken, the
// next call writes 3192 at file_pos_ + 5000. The position moves only when all are out, and an
// empty buffer succeeds without a system call.
bool file_stream::drain() {
  std::size_t done = 0;
  while (done < pos_) {
    ssize_t r = sys_pwrite(fd_, buf_.get() + done, pos_ - done, static_cast<off_t>(file_pos_ + done));
    if (r <= 0) {
      // A return of 0 sets no errno, so one is supplied for the report; retrying instead could
      // loop for ever.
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
  // Buffered bytes belong before this block, so they go out first. With 8000 bytes held, 192 more
  // still fit above, while 193 drain the 8000 and then start a fresh buffer.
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
  // The kernel writes at file_pos_, which is where the buffered bytes belong, so they must go out
  // first.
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
    // These say that the kernel cannot copy between the two files, for example across file
    // systems. What was copied before counts: n and both positions have moved, so the loop below
    // carries on from there.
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
    // The flags tell the causes apart: a failed read marks `from`, a failed write marks this
    // stream, and an early end marks neither.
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
  // With file_pos_ 8192 and 100 bytes held, offsets 8192 to 8292 need only pos_; at 8292 the
  // buffer is used up and the next read refills from there, since the descriptor has not moved.
  if (offset >= file_pos_ && offset <= file_pos_ + len_ && !error_) {
    // Inside the buffer: no system call needed.
    pos_ = static_cast<std::size_t>(offset - file_pos_);
    eof_ = false;
    return true;
  }
  if (sys_lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0) {
    // Position and buffer are untouched and error_ is not set here, so a failed seek alone does
    // not stop reading from the old place.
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
    // The error sticks because a second fsync may succeed although the data was lost.
    error_ = true;
    return false;
  }
  return true;
}

bool file_stream::close() {
  if (fd_ < 0) return false;
  // A failed flush does not stop the close, or the descriptor would leak; an earlier error makes
  // the result false too.
  bool ok = flush();
  if (sys_close(fd_) != 0) {
    failed(io_op::close);
    ok = false;
  }
  // Reset even after a failed close, so that the destructor or a second call never closes a number
  // that may be in use again.
  fd_ = -1;
  return ok;
}

void report_stream_failure(const file_stream& s, const std::string& name, reporter& rep) {
  if (s.failure().call != nullptr) say_failure(rep, s.failure().call, name, s.failure().err);
}

}  // namespace mavpack
