// The one temporary-file class: a new file made beside its target,
// committed and, by files_install.cpp, put in place; and the reading of a
// small file through the same system-call seam.
#include "mavpack/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <new>
#include <utility>

#include "files_internal.hpp"
#include "signals_internal.hpp"
#include "stream.hpp"
#include "tmp_names.hpp"

namespace mavpack {

namespace {

bool names_file(const std::string& path, dev_t dev, ino_t ino) {
  struct stat st {};
  return sys_lstat(path.c_str(), &st) == 0 && st.st_dev == dev && st.st_ino == ino;
}

// Tries for unique names go on while the name is taken, up to this many.
constexpr int max_name_tries = 100;
std::atomic<unsigned long> next_attempt{0};

}  // namespace

bool no_hard_links(int err) {
  return err == EPERM || err == EOPNOTSUPP || err == ENOTSUP || err == EMLINK || err == ENOSYS;
}

bool keeps_no_permissions(int err) { return err == ENOSYS || err == ENOTSUP || err == EOPNOTSUPP; }

std::string directory_of(const std::string& name) {
  std::size_t slash = name.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return name.substr(0, slash);
}

std::unique_ptr<file_stream> open_unique(const std::string& target, std::string* name, io_failure* why) {
  for (int i = 0; i < max_name_tries; ++i) {
    *name = unique_tmp_name_for(target, next_attempt++);
    std::unique_ptr<file_stream> stream = file_stream::create_new(*name, 0600);
    if (stream) return stream;
    *why = {"open", errno, {}};
    if (errno != EEXIST) break;
  }
  return nullptr;
}

new_file::impl::impl(std::string n, std::unique_ptr<file_stream> s, const struct stat& st)
    : name(std::move(n)), stream(std::move(s)), dev(st.st_dev), ino(st.st_ino), uid(st.st_uid), gid(st.st_gid) {}

new_file::impl::~impl() {
  stream.reset();
  if (!replaced && !discarded && names_file(name, dev, ino)) sys_unlink(name.c_str());
  unwatch_tmp_file(watch_slot);
}

std::unique_ptr<new_file> new_file::impl::make(std::string name, std::unique_ptr<file_stream> stream,
                                               io_failure* why) {
  struct stat st {};
  // Just made by this run, exclusively: the name is removed again at once,
  // and should that fail, *why says that it stays.
  auto undo = [&](const char* call, int err) {
    stream.reset();
    *why = {call, err, {}};
    if (sys_unlink(name.c_str()) != 0 && errno != ENOENT) why->left = name;
    return nullptr;
  };
  if (sys_fstat(stream->fd(), &st) != 0) return undo("fstat", errno);
  std::unique_ptr<impl> i(new (std::nothrow) impl(name, std::move(stream), st));
  if (!i) return undo(nullptr, ENOMEM);
  impl* record = i.get();
  std::unique_ptr<new_file> file(new (std::nothrow) new_file(std::move(i)));
  if (!file) {
    // Not yet watched; the removal is this function's, as above.
    record->stream.reset();
    record->discarded = true;
    return undo(nullptr, ENOMEM);
  }
  record->watch_slot = watch_tmp_file(record->name.c_str(), st.st_dev, st.st_ino);
  return file;
}

new_file::new_file(std::unique_ptr<impl> i) : impl_(std::move(i)) {}
new_file::~new_file() = default;

std::unique_ptr<new_file> new_file::create(const std::string& target, io_failure* why) {
  signals_held held;  // no fatal signal between the file's making and its watching
  std::string name;
  std::unique_ptr<file_stream> stream = open_unique(target, &name, why);
  if (!stream) return nullptr;
  std::unique_ptr<new_file> file = impl::make(std::move(name), std::move(stream), why);
  if (!file && why->call == nullptr) why->call = "open";  // out of memory
  return file;
}

const std::string& new_file::name() const { return impl_->name; }
std::uint64_t new_file::device() const { return impl_->dev; }
std::uint64_t new_file::inode() const { return impl_->ino; }

file_stream& stream_of(new_file& f) { return *new_file::impl::of(f).stream; }
std::unique_ptr<file_stream> release_stream(new_file& f) { return std::move(new_file::impl::of(f).stream); }
void adopt_stream(new_file& f, std::unique_ptr<file_stream> s) { new_file::impl::of(f).stream = std::move(s); }

bool new_file::write(const void* data, std::size_t n) {
  if (impl_->written.call != nullptr) return false;
  file_stream& s = *impl_->stream;
  if (s.write_block(data, n)) return true;
  impl_->written = s.failure();
  return false;
}

bool new_file::impl::fail(const char* call, int err) {
  if (failure.call == nullptr) failure = {call, err, {}};
  return false;
}

bool new_file::commit() {
  if (impl_->written.call != nullptr) return false;
  if (!impl_->stream) return impl_->fail("close", EBADF);
  file_stream& s = *impl_->stream;
  const mode_t mask = sys_umask(0);
  sys_umask(mask);
  if (sys_fchmod(s.fd(), 0666 & ~mask) != 0 && !keeps_no_permissions(errno)) return impl_->fail("fchmod", errno);
  const bool ok = s.sync() && s.close();
  if (!ok) {
    const io_failure& f = s.failure();
    // A stream that failed before without a call of its own (a write to a
    // closed stream) still names one.
    impl_->fail(f.call != nullptr ? f.call : "write", f.call != nullptr ? f.err : EIO);
  }
  impl_->stream.reset();
  return ok;
}

bool new_file::impl::discard(io_failure* why) {
  stream.reset();
  if (replaced || discarded) return true;
  discarded = true;
  struct stat st {};
  if (sys_lstat(name.c_str(), &st) != 0) {
    if (errno == ENOENT) return true;
    *why = {"lstat", errno, {}};
  } else if (st.st_dev != dev || st.st_ino != ino) {
    return true;  // another file took the name: not ours to remove
  } else if (sys_unlink(name.c_str()) == 0) {
    return true;
  } else {
    *why = {"remove", errno, {}};
  }
  return false;
}

bool new_file::discard() {
  io_failure why;
  return impl_->discard(&why);
}

const io_failure& new_file::failure() const {
  return impl_->written.call != nullptr ? impl_->written : impl_->failure;
}

target_holds new_file::holds() const { return impl_->holds; }

namespace {

// Closes the descriptor on every path.
struct fd_closer {
  int fd;
  ~fd_closer() { sys_close(fd); }
};

}  // namespace

small_file read_small_file(const std::string& path, std::uint64_t limit) {
  small_file out;
  auto failed = [&](const char* call) {
    out.status = small_file_status::failed;
    out.failure = {call, errno, {}};
    return out;
  };
  auto regular = [&](const struct stat& st) {
    if (S_ISREG(st.st_mode)) return true;
    out.status = small_file_status::not_regular;
    out.directory = S_ISDIR(st.st_mode);
    out.special = special_file_kind(st.st_mode);
    return false;
  };
  auto too_large = [&](std::uint64_t size) {
    out.status = small_file_status::too_large;
    out.size = size;
    out.bytes.clear();
    return out;
  };
  // Looked at before it is opened: opening a FIFO would let a writer that
  // waits on it go on. fstat then makes sure it is still what stat saw.
  struct stat st {};
  if (sys_stat(path.c_str(), &st) != 0) return failed("stat");
  if (!regular(st)) return out;
  const int fd = sys_open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return failed("open");
  const fd_closer closer{fd};
  if (sys_fstat(fd, &st) != 0) return failed("fstat");
  if (!regular(st)) return out;
  if (static_cast<std::uint64_t>(st.st_size) > limit) return too_large(static_cast<std::uint64_t>(st.st_size));
  std::string& text = out.bytes;
  text.resize(static_cast<std::size_t>(st.st_size) + 1);
  std::size_t got = 0;
  while (true) {
    // One byte of room beyond the size shows a file that grew meanwhile.
    if (got == text.size()) {
      if (got > limit) return too_large(got);
      text.resize(static_cast<std::size_t>(std::min<std::uint64_t>(2 * got, limit + 1)));
    }
    const ssize_t n = sys_read(fd, text.data() + got, text.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return failed("read");
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  text.resize(got);
  out.status = small_file_status::ok;
  return out;
}

}  // namespace mavpack
