// The public writer of new files over the one temporary-file class, and the
// reading of a small file through the same system-call seam.
#include "mavpack/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "stream.hpp"
#include "tmp_file.hpp"

namespace mavpack {

struct MAVPACK_HIDDEN new_file::impl {
  std::unique_ptr<tmp_file> file;
  io_failure written;  // a failed write, which the stream keeps
  static tmp_file& of(new_file& f) { return *f.impl_->file; }
};

new_file::new_file(std::unique_ptr<impl> i) : impl_(std::move(i)) {}
new_file::~new_file() = default;

std::unique_ptr<new_file> new_file::create(const std::string& target, io_failure* why) {
  auto i = std::make_unique<impl>();
  i->file = tmp_file::create_for(target, why);
  if (!i->file) return nullptr;
  return std::unique_ptr<new_file>(new new_file(std::move(i)));
}

const std::string& new_file::name() const { return impl_->file->name(); }
std::uint64_t new_file::device() const { return impl_->file->dev(); }
std::uint64_t new_file::inode() const { return impl_->file->ino(); }

bool new_file::write(const void* data, std::size_t n) {
  if (impl_->written.call != nullptr) return false;
  file_stream& s = impl_->file->stream();
  if (s.write_block(data, n)) return true;
  impl_->written = s.failure();
  return false;
}

bool new_file::commit() {
  if (impl_->written.call != nullptr) return false;
  return impl_->file->commit_new();
}

bool new_file::install(const std::string& target) { return impl_->file->install(target); }
bool new_file::install_new(const std::string& target) { return impl_->file->install_new(target); }

bool new_file::install_pair(new_file& first, const std::string& first_target, new_file& second,
                            const std::string& second_target) {
  return tmp_file::install_pair(impl::of(first), first_target, impl::of(second), second_target);
}

bool new_file::install_all(const std::vector<std::pair<new_file*, std::string>>& files) {
  std::vector<std::pair<tmp_file*, std::string>> all;
  all.reserve(files.size());
  for (const auto& [f, target] : files) all.emplace_back(&impl::of(*f), target);
  return tmp_file::install_all(all);
}

target_holds new_file::holds() const { return impl_->file->holds(); }

bool new_file::discard() {
  null_reporter quiet;
  return impl_->file->discard(quiet);
}

const io_failure& new_file::failure() const {
  return impl_->written.call != nullptr ? impl_->written : impl_->file->failure();
}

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
