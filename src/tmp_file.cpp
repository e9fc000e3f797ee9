// The new-file writer: a temporary file beside its target, committed and
// installed under the target's name.
#include "tmp_file.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdio>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "messages.hpp"
#include "signals_internal.hpp"
#include "tmp_file_internal.hpp"

namespace mavpack {

namespace {

bool names_file(const std::string& path, dev_t dev, ino_t ino) {
  struct stat st {};
  return sys_lstat(path.c_str(), &st) == 0 && st.st_dev == dev && st.st_ino == ino;
}

// A file system that keeps no permissions (FAT through FUSE) says so with
// one of these; the new file then has whatever that file system shows.
bool keeps_no_permissions(int err) { return err == ENOSYS || err == ENOTSUP || err == EOPNOTSUPP; }

// Tries for unique names go on while the name is taken, up to this many.
constexpr int max_name_tries = 100;
std::atomic<unsigned long> next_attempt{0};

// unique_tmp_name_for() as the process `pid` makes it.
std::string unique_tmp_name(const std::string& target, long pid, unsigned long attempt) {
  const std::size_t slash = target.rfind('/');
  const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
  char suffix[48];
  std::snprintf(suffix, sizeof suffix, ".%ld.%lu.tmp", pid, attempt);
  std::string leaf = target.substr(start);
  const std::size_t room = NAME_MAX - 1 - std::char_traits<char>::length(suffix);
  if (leaf.size() > room) {
    std::size_t cut = room;
    while (cut > 0 && (static_cast<unsigned char>(leaf[cut]) & 0xC0) == 0x80) --cut;
    leaf.resize(cut);
  }
  return target.substr(0, start) + "." + leaf + suffix;
}

// The number that ends `s` after its last ".", which is cut off with it.
template <class N>
bool take_number(std::string_view& s, N& n) {
  const std::size_t dot = s.rfind('.');
  if (dot == std::string_view::npos || dot + 1 == s.size()) return false;
  const char* first = s.data() + dot + 1;
  const char* last = s.data() + s.size();
  const auto [end, ec] = std::from_chars(first, last, n);
  if (ec != std::errc() || end != last) return false;
  s = s.substr(0, dot);
  return true;
}

// Removes the temporary files that runs of this user made for `target` and
// left behind when they were killed: those whose process no longer runs.
// Best effort and silent; a name whose process cannot be asked stays.
void remove_stale_tmp_files(const std::string& target) {
  const std::size_t slash = target.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
  std::unique_ptr<DIR, dir_closer> d(sys_opendir(dir.c_str()));
  if (!d) return;
  const long self = static_cast<long>(::getpid());
  const uid_t user = ::geteuid();
  while (const struct dirent* e = sys_readdir(d.get())) {
    std::string_view name = e->d_name;
    long pid = 0;
    unsigned long attempt = 0;
    if (name.size() < 4 || name.substr(name.size() - 4) != ".tmp") continue;
    name.remove_suffix(4);
    if (!take_number(name, attempt) || !take_number(name, pid) || pid <= 0 || pid == self) continue;
    const std::string path = target.substr(0, slash + 1) + e->d_name;
    if (unique_tmp_name(target, pid, attempt) != path) continue;  // another file's
    struct stat st {};
    if (sys_lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != user) continue;
    if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
    sys_unlink(path.c_str());
  }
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

}  // namespace

bool no_hard_links(int err) {
  return err == EPERM || err == EOPNOTSUPP || err == ENOTSUP || err == EMLINK || err == ENOSYS;
}

std::string unique_tmp_name_for(const std::string& target, unsigned long attempt) {
  return unique_tmp_name(target, static_cast<long>(::getpid()), attempt);
}

tmp_file::tmp_file(std::string name, std::unique_ptr<file_stream> stream, const struct stat& st)
    : name_(std::move(name)),
      stream_(std::move(stream)),
      dev_(st.st_dev),
      ino_(st.st_ino),
      uid_(st.st_uid),
      gid_(st.st_gid) {}

std::unique_ptr<tmp_file> tmp_file::make(std::string name, std::unique_ptr<file_stream> stream,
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
  std::unique_ptr<tmp_file> tmp(new (std::nothrow) tmp_file(name, std::move(stream), st));
  if (!tmp) return undo(nullptr, ENOMEM);
  tmp->watch_slot_ = watch_tmp_file(tmp->name_.c_str(), st.st_dev, st.st_ino);
  return tmp;
}

std::unique_ptr<tmp_file> tmp_file::create_for(const std::string& target, io_failure* why) {
  signals_held held;  // no fatal signal between the file's making and its watching
  std::string name;
  std::unique_ptr<file_stream> stream = open_unique(target, &name, why);
  if (!stream) return nullptr;
  std::unique_ptr<tmp_file> tmp = make(std::move(name), std::move(stream), why);
  if (!tmp && why->call == nullptr) why->call = "open";  // out of memory
  return tmp;
}

std::unique_ptr<tmp_file> tmp_file::create(const std::string& input, const file_identity& id, reporter& rep,
                                           tmp_naming naming) {
  if (naming == tmp_naming::unique) remove_stale_tmp_files(input);
  signals_held held;  // no fatal signal between the file's making and its watching
  std::string name;
  io_failure why;
  std::unique_ptr<file_stream> stream;
  if (naming == tmp_naming::unique) {
    stream = open_unique(input, &name, &why);
    if (!stream) {
      say_failure(rep, why.call, name, why.err);
      say_about(rep, event_kind::cannot_create_tmp, name);
      return nullptr;
    }
  } else {
    name = tmp_name_for(input);
    // Made exclusively, so nothing planted at that name is followed or
    // truncated. Only when the name is taken is it looked at: a leftover from
    // an earlier failed run goes, then the file is made again.
    stream = file_stream::create_new(name, 0600);
    if (!stream && errno == EEXIST) {
      struct stat st {};
      const lookup found = look_up(name, &st);
      // Removing the leftover would remove the input itself.
      if (found == lookup::present && names_input(name, st, input, id, rep)) {
        say_about(rep, event_kind::cannot_create_tmp, name);
        return nullptr;
      }
      if (found != lookup::absent && sys_unlink(name.c_str()) != 0 && errno != ENOENT) {
        say_failure(rep, "remove", name, errno);
        say_about(rep, event_kind::cannot_create_tmp, name);
        return nullptr;
      }
      stream = file_stream::create_new(name, 0600);
    }
    if (!stream) {
      say_failure(rep, "open", name, errno);
      say_about(rep, event_kind::cannot_create_tmp, name);
      return nullptr;
    }
  }
  std::unique_ptr<tmp_file> tmp = make(name, std::move(stream), &why);
  if (!tmp && why.call != nullptr) {
    say_failure(rep, why.call, name, why.err);
    say_about(rep, event_kind::cannot_create_tmp, name);
  } else if (!tmp) {
    say(rep, event_kind::out_of_memory);
  }
  if (!tmp && !why.left.empty()) say_about(rep, event_kind::tmp_not_removed, why.left);
  return tmp;
}

tmp_file::~tmp_file() {
  stream_.reset();
  if (!replaced_ && !discarded_ && names_file(name_, dev_, ino_)) sys_unlink(name_.c_str());
  unwatch_tmp_file(watch_slot_);
}

bool tmp_file::discard(reporter& rep) {
  stream_.reset();
  if (replaced_ || discarded_) return true;
  discarded_ = true;
  struct stat st {};
  if (sys_lstat(name_.c_str(), &st) != 0) {
    if (errno == ENOENT) return true;
    say_failure(rep, "lstat", name_, errno);
  } else if (st.st_dev != dev_ || st.st_ino != ino_) {
    return true;  // another file took the name: not ours to remove
  } else if (sys_unlink(name_.c_str()) == 0) {
    return true;
  } else {
    say_failure(rep, "remove", name_, errno);
  }
  say_about(rep, event_kind::tmp_not_removed, name_);
  return false;
}

bool tmp_file::fail(const char* call, int err) {
  if (failure_.call == nullptr) failure_ = {call, err, {}};
  return false;
}

bool tmp_file::commit_new() {
  if (!stream_) return fail("close", EBADF);
  file_stream& s = *stream_;
  const mode_t mask = sys_umask(0);
  sys_umask(mask);
  if (sys_fchmod(s.fd(), 0666 & ~mask) != 0 && !keeps_no_permissions(errno)) return fail("fchmod", errno);
  const bool ok = s.sync() && s.close();
  if (!ok) {
    const io_failure& f = s.failure();
    // A stream that failed before without a call of its own (a write to a
    // closed stream) still names one.
    fail(f.call != nullptr ? f.call : "write", f.call != nullptr ? f.err : EIO);
  }
  stream_.reset();
  return ok;
}

bool tmp_file::commit(const file_identity& like, reporter& rep) {
  if (!stream_) return false;
  file_stream& s = *stream_;
  // The new file has the owner and group it was created with. Only root may
  // give it away (EPERM tells the others); anyone may try the group. A
  // failure leaves the file ours, as a copy would be.
  const bool other_owner = like.uid != uid_;
  const bool other_group = like.gid != gid_;
  if (other_owner || other_group) {
    constexpr auto keep = static_cast<uid_t>(-1);
    int r = sys_fchown(s.fd(), other_owner ? like.uid : keep, like.gid);
    if (r != 0 && other_owner && errno == EPERM) r = other_group ? sys_fchown(s.fd(), keep, like.gid) : 0;
    if (r != 0) say_failure(rep, "fchown", name_, errno);
  }
  // After the owner: a change of owner clears the set-id bits. A file
  // system that keeps no permissions does not stop the conversion.
  if (sys_fchmod(s.fd(), like.mode & 07777) != 0) {
    const int err = errno;
    say_failure(rep, "fchmod", name_, err);
    if (!keeps_no_permissions(err)) {
      say_about(rep, event_kind::tmp_permissions_failed, name_);
      return false;
    }
  }
  if (!s.sync()) {
    report_stream_failure(s, name_, rep);
    say_about(rep, event_kind::tmp_sync_failed, name_);
    return false;
  }
  bool closed = s.close();
  if (!closed) {
    report_stream_failure(s, name_, rep);
    say_about(rep, event_kind::tmp_close_failed, name_);
  }
  stream_.reset();
  return closed;
}

}  // namespace mavpack
