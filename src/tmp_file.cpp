#include "tmp_file.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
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

namespace mavpack {

namespace {

// Where the last path component begins. The first separator kind found
// decides, "/" before "\" before ":", even when a later kind stands further
// right: names from other systems keep working the way they always did.
std::size_t component_start(const std::string& name) {
  for (char sep : {'/', '\\', ':'}) {
    std::size_t cut = name.rfind(sep);
    if (cut != std::string::npos) return cut + 1;
  }
  return 0;
}

// The directory that holds the file on this system, for syncing it.
std::string directory_of(const std::string& name) {
  std::size_t slash = name.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return name.substr(0, slash);
}

bool names_file(const std::string& path, dev_t dev, ino_t ino) {
  struct stat st {};
  return sys_lstat(path.c_str(), &st) == 0 && st.st_dev == dev && st.st_ino == ino;
}

// A name as a case-insensitive file system compares it, as far as the names
// here need it: ASCII letters, the Latin-1 letters in UTF-8, and the Kelvin
// sign, which folds to the "k" of ".bak". A leading "./" does not count.
std::string folded(const std::string& name) {
  std::size_t i = 0;
  while (name.compare(i, 2, "./") == 0) i += 2;
  std::string out;
  out.reserve(name.size());
  for (; i < name.size(); ++i) {
    const auto c = static_cast<unsigned char>(name[i]);
    if (c >= 'A' && c <= 'Z') {
      out += static_cast<char>(c - 'A' + 'a');
    } else if (c == 0xC3 && i + 1 < name.size()) {
      // U+00C0..U+00DE, but U+00D7, fold to U+00E0..U+00FE.
      auto d = static_cast<unsigned char>(name[++i]);
      if (d >= 0x80 && d <= 0x9E && d != 0x97) d = static_cast<unsigned char>(d + 0x20);
      out += name[i - 1];
      out += static_cast<char>(d);
    } else if (name.compare(i, 3, "\xE2\x84\xAA") == 0) {
      out += 'k';
      i += 2;
    } else {
      out += name[i];
    }
  }
  return out;
}

struct dir_closer {
  void operator()(DIR* d) const { sys_closedir(d); }
};

// Whether the directory `dir` holds entries spelled exactly `a` and `b`.
// Unknown (the failed call reported) when it cannot be read.
enum class entries { both, not_both, unknown };
entries directory_holds(const std::string& dir, const std::string& a, const std::string& b, reporter& rep) {
  std::unique_ptr<DIR, dir_closer> d(sys_opendir(dir.c_str()));
  if (!d) {
    say_failure(rep, "opendir", dir, errno);
    return entries::unknown;
  }
  bool found_a = false, found_b = false;
  while (struct dirent* e = sys_readdir(d.get())) {
    found_a = found_a || a == e->d_name;
    found_b = found_b || b == e->d_name;
    if (found_a && found_b) return entries::both;
  }
  if (errno != 0) {
    say_failure(rep, "readdir", dir, errno);
    return entries::unknown;
  }
  return entries::not_both;
}

// Whether the directory of `path`, which exists with `st`, finds names
// whatever the case of their letters. Asked with the name's ASCII letters
// in the other case: no such name means case counts; the same file means it
// does not. Another inode number may be another file, or the same one: a
// file system through FUSE (exFAT) gives one file a number per spelling.
// Then only the directory tells, which holds both spellings only when they
// are two files. Where it cannot be told, the answer is yes: the callers
// then refuse rather than remove.
bool folds_case(const std::string& path, const struct stat& st, reporter& rep) {
  const std::size_t slash = path.rfind('/');
  const std::size_t leaf = slash == std::string::npos ? 0 : slash + 1;
  std::string other = path;
  for (std::size_t i = leaf; i < other.size(); ++i) {
    const char c = other[i];
    if (c >= 'a' && c <= 'z') other[i] = static_cast<char>(c - 'a' + 'A');
    else if (c >= 'A' && c <= 'Z') other[i] = static_cast<char>(c - 'A' + 'a');
  }
  if (other == path) return true;  // no letters to ask with
  struct stat ost {};
  if (sys_lstat(other.c_str(), &ost) != 0) return errno != ENOENT && errno != ENOTDIR;
  if (ost.st_dev == st.st_dev && ost.st_ino == st.st_ino) return true;
  return directory_holds(directory_of(path), path.substr(leaf), other.substr(leaf), rep) != entries::both;
}

// Whether `path` names the file `id` describes, opened as `input`, which
// stands in the same directory: the same inode, or a name that folds to the
// input's where the directory folds case. `st` is what lstat() says of path.
bool names_input(const std::string& path, const struct stat& st, const std::string& input, const file_identity& id,
                 reporter& rep) {
  if (st.st_dev == id.dev && st.st_ino == id.ino) return true;
  return folded(path) == folded(input) && folds_case(path, st, rep);
}

// What one lstat() of a name found: nothing there, something (in *st), or
// no answer, which the callers take as "maybe something".
enum class lookup { absent, present, unknown };
lookup look_up(const std::string& path, struct stat* st) {
  if (sys_lstat(path.c_str(), st) == 0) return lookup::present;
  return errno == ENOENT ? lookup::absent : lookup::unknown;
}

// File systems without hard links say so with one of these.
bool no_hard_links(int err) {
  return err == EPERM || err == EOPNOTSUPP || err == ENOTSUP || err == EMLINK || err == ENOSYS;
}

void rename_failed(const std::string& from, const std::string& to, reporter& rep) {
  event e;
  e.kind = event_kind::rename_failed;
  e.path = from;
  e.to = to;
  say(rep, std::move(e));
}

// Whether the backup name of `input` may be replaced, as
// backup_name_usable() says, from one look at it: refused (reported),
// or usable, and then whether anything stood there.
enum class backup_name { refused, absent, maybe_present };
backup_name check_backup_name(const std::string& input, const file_identity& id, const backup_registry& backups,
                              reporter& rep) {
  const std::string bakname = backup_name_for(input);
  struct stat st {};
  const lookup found = look_up(bakname, &st);
  if (found != lookup::present) return found == lookup::absent ? backup_name::absent : backup_name::maybe_present;
  if (names_input(bakname, st, input, id, rep) || backup_registry::impl::of(backups).holds(bakname, st, rep)) {
    rename_failed(input, bakname, rep);
    return backup_name::refused;
  }
  return backup_name::maybe_present;
}

// How the old content got its backup name.
enum class kept_as { link, rename, name_taken, failed };

// Gives the input's content the name `bak` as well: a hard link, or, where
// the file system has none, the input itself renamed. With `fresh` an
// existing `bak` is never replaced but said to be taken. A link the caller
// has tried already gives its errno as link_err, and is not tried again.
kept_as keep_under(const std::string& input, const std::string& bak, bool fresh, reporter& rep, int link_err = 0) {
  if (link_err != 0) errno = link_err;
  else if (sys_link(input.c_str(), bak.c_str()) == 0) return kept_as::link;
  if (fresh && errno == EEXIST) return kept_as::name_taken;
  const bool linkless = no_hard_links(errno);
  say_failure(rep, "link", input, errno);
  if (!linkless) {
    rename_failed(input, bak, rep);
    return kept_as::failed;
  }
  if (fresh) {
    // rename() would replace the name; another run may still take it
    // between the two calls, the best a file system without links allows.
    struct stat st {};
    if (sys_lstat(bak.c_str(), &st) == 0) return kept_as::name_taken;
    if (errno != ENOENT) {
      say_failure(rep, "lstat", bak, errno);
      rename_failed(input, bak, rep);
      return kept_as::failed;
    }
  }
  if (sys_rename(input.c_str(), bak.c_str()) != 0) {
    say_failure(rep, "rename", input, errno);
    rename_failed(input, bak, rep);
    return kept_as::failed;
  }
  return kept_as::rename;
}

// Renames the new file over the input; when it cannot, the input keeps its
// name and its content, as far as the system lets it.
bool put_in_place(const std::string& tmp, const std::string& input, const std::string& bak, kept_as kept,
                  bool drop_link, reporter& rep) {
  if (sys_rename(tmp.c_str(), input.c_str()) == 0) return true;
  say_failure(rep, "rename", tmp, errno);
  rename_failed(tmp, input, rep);
  if (kept == kept_as::rename) {
    // Put the input back under its own name rather than leave none there.
    if (sys_rename(bak.c_str(), input.c_str()) != 0) say_failure(rep, "rename", bak, errno);
  } else if (kept == kept_as::link && drop_link) {
    if (sys_unlink(bak.c_str()) != 0) say_failure(rep, "remove", bak, errno);
  }
  return false;
}

// Numbered backups never replace one: a number another run took meanwhile
// sends this one on to the next, up to a limit.
constexpr int numbered_tries = 100;

void sync_directory(const std::string& name, reporter& rep) {
  const std::string dir = directory_of(name);
  int fd = sys_open(dir.c_str(), O_RDONLY | O_DIRECTORY);
  bool ok = fd >= 0 && sys_fsync(fd) == 0;
  if (!ok) say_failure(rep, fd < 0 ? "open" : "fsync", dir, errno);
  if (fd >= 0 && sys_close(fd) != 0) {
    say_failure(rep, "close", dir, errno);
    ok = false;
  }
  // The file has been replaced already; this only warns that the new names
  // may not yet survive a crash.
  if (!ok) say_about(rep, event_kind::directory_sync_failed, name);
}

// For a new file put in place: it is there already, and its callers have
// no use for a warning that the name may not yet survive a crash.
void sync_directory_quietly(const std::string& name) {
  const std::string dir = directory_of(name);
  int fd = sys_open(dir.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return;
  sys_fsync(fd);
  sys_close(fd);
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
    *why = {"open", errno};
    if (errno != EEXIST) break;
  }
  return nullptr;
}

}  // namespace

std::string tmp_name_for(const std::string& name) {
  char leaf[32];
  std::snprintf(leaf, sizeof leaf, "MVL%05d.TMP", static_cast<int>(::getpid()));
  return name.substr(0, component_start(name)) + leaf;
}

std::string backup_name_for(const std::string& name) {
  std::size_t dot = name.find('.', component_start(name));
  return (dot == std::string::npos ? name : name.substr(0, dot)) + ".bak";
}

std::string numbered_backup_name(const std::string& name, std::uint64_t n) {
  return backup_name_for(name) + ".~" + std::to_string(n) + "~";
}

bool highest_numbered_backup(const std::string& name, std::uint64_t& n, reporter& rep) {
  const std::string bak = backup_name_for(name);
  const std::string dir = directory_of(bak);
  const std::size_t slash = bak.rfind('/');
  const std::string prefix = bak.substr(slash == std::string::npos ? 0 : slash + 1) + ".~";
  std::unique_ptr<DIR, dir_closer> d(sys_opendir(dir.c_str()));
  if (!d) {
    say_failure(rep, "opendir", dir, errno);
    say_about(rep, event_kind::directory_unreadable, name);
    return false;
  }
  n = 0;
  for (;;) {
    errno = 0;
    const struct dirent* e = sys_readdir(d.get());
    if (e == nullptr) break;
    const std::string_view entry = e->d_name;
    if (entry.size() < prefix.size() + 2 || entry.substr(0, prefix.size()) != prefix || entry.back() != '~')
      continue;
    const std::string_view digits = entry.substr(prefix.size(), entry.size() - prefix.size() - 1);
    if (digits.size() > 19 || digits[0] < '1' || digits[0] > '9') continue;
    std::uint64_t v = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
    if (ec == std::errc() && end == digits.data() + digits.size() && v > n) n = v;
  }
  if (errno != 0) {
    say_failure(rep, "readdir", dir, errno);
    say_about(rep, event_kind::directory_unreadable, name);
    return false;
  }
  return true;
}

bool lock_input(file_stream& in, const std::string& name, reporter& rep) {
  if (sys_flock(in.fd(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) {
      event e;
      e.kind = event_kind::locked_elsewhere;
      e.path = name;
      e.err = EWOULDBLOCK;  // no failed call: the condition's errno, for callers that keep one
      say(rep, std::move(e));
      errno = EWOULDBLOCK;  // for a caller that words the conflict its own way
    } else {
      say_failure(rep, "flock", name, errno);
      say_about(rep, event_kind::cannot_open, name);
    }
    return false;
  }
  return true;
}

bool input_unchanged(const std::string& name, const file_identity& id, reporter& rep) {
  // Through a symbolic link: the name must still lead to the opened file.
  struct stat st {};
  if (sys_stat(name.c_str(), &st) != 0) {
    say_failure(rep, "stat", name, errno);
  } else if (st.st_dev == id.dev && st.st_ino == id.ino &&
             static_cast<std::uint64_t>(st.st_size) == id.size &&
             st.st_mtim.tv_sec == id.mtime.tv_sec && st.st_mtim.tv_nsec == id.mtime.tv_nsec &&
             st.st_ctim.tv_sec == id.ctime.tv_sec && st.st_ctim.tv_nsec == id.ctime.tv_nsec) {
    return true;
  }
  say_about(rep, event_kind::changed_while_converting, name);
  return false;
}

backup_registry::backup_registry() : impl_(std::make_unique<impl>()) {}
backup_registry::~backup_registry() = default;
backup_registry::backup_registry(backup_registry&&) noexcept = default;
backup_registry& backup_registry::operator=(backup_registry&&) noexcept = default;

bool backup_registry::holds(const std::string& bakname, reporter& rep) const {
  struct stat st {};
  return sys_lstat(bakname.c_str(), &st) == 0 && impl_->holds(bakname, st, rep);
}

bool backup_registry::impl::holds(const std::string& bakname, const struct stat& st, reporter& rep) const {
  for (const auto& b : made)
    if (st.st_dev == b.dev && st.st_ino == b.ino) return true;
  const std::string name = folded(bakname);
  for (const auto& b : made)
    if (folded(b.name) == name) return folds_case(bakname, st, rep);
  return false;
}

void backup_registry::impl::add(const file_identity& id, const std::string& bakname) {
  made.push_back({id.dev, id.ino, bakname});
}

bool backup_name_usable(const std::string& input, const file_identity& id, const backup_registry& backups,
                        reporter& rep) {
  return check_backup_name(input, id, backups, rep) != backup_name::refused;
}

bool backup_possible(const std::string& input, const file_identity& id, backup_control backup,
                     const backup_registry& backups, reporter& rep) {
  std::uint64_t highest = 0;
  switch (backup) {
    case backup_control::none:
    case backup_control::numbered:
      return true;
    case backup_control::existing:
      if (!highest_numbered_backup(input, highest, rep)) return false;
      return highest > 0 || backup_name_usable(input, id, backups, rep);
    case backup_control::simple:
      break;
  }
  return backup_name_usable(input, id, backups, rep);
}

std::string unique_tmp_name_for(const std::string& target, unsigned long attempt) {
  return unique_tmp_name(target, static_cast<long>(::getpid()), attempt);
}

void report_stream_failure(const file_stream& s, const std::string& name, reporter& rep) {
  if (s.failure().call != nullptr) say_failure(rep, s.failure().call, name, s.failure().err);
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
  if (sys_fstat(stream->fd(), &st) != 0) {
    *why = {"fstat", errno};
    stream.reset();
    sys_unlink(name.c_str());
    return nullptr;
  }
  std::unique_ptr<tmp_file> tmp(new (std::nothrow) tmp_file(name, std::move(stream), st));
  if (!tmp) {
    sys_unlink(name.c_str());
    *why = {nullptr, ENOMEM};
    return nullptr;
  }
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
  return tmp;
}

tmp_file::~tmp_file() {
  stream_.reset();
  if (!replaced_ && names_file(name_, dev_, ino_)) sys_unlink(name_.c_str());
  unwatch_tmp_file(watch_slot_);
}

bool tmp_file::fail(const char* call, int err) {
  if (failure_.call == nullptr) failure_ = {call, err};
  return false;
}

void tmp_file::installed() {
  replaced_ = true;
  unwatch_tmp_file(watch_slot_);
  watch_slot_ = -1;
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

bool tmp_file::install(const std::string& target) {
  if (stream_ || replaced_) return fail("rename", EINVAL);  // not committed, or done
  {
    signals_held held;
    if (sys_rename(name_.c_str(), target.c_str()) != 0) return fail("rename", errno);
    installed();
  }
  sync_directory_quietly(target);
  return true;
}

bool tmp_file::install_new(const std::string& target) {
  if (stream_ || replaced_) return fail("link", EINVAL);
  {
    signals_held held;
    if (sys_link(name_.c_str(), target.c_str()) == 0) {
      if (sys_unlink(name_.c_str()) != 0) {
        // Two names would be left; the new one goes again, so nothing is.
        const int err = errno;
        if (names_file(target, dev_, ino_)) sys_unlink(target.c_str());
        return fail("unlink", err);
      }
    } else {
      const int err = errno;
      if (!no_hard_links(err)) return fail("link", err);
      // A rename that refuses to replace; only where the file system cannot
      // do that either is the name looked at first, which leaves a moment
      // in which another file could take it.
      if (sys_rename_noreplace(name_.c_str(), target.c_str()) != 0) {
        if (errno == EEXIST) return fail("link", EEXIST);
        if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP && errno != EOPNOTSUPP)
          return fail("rename", errno);
        struct stat st {};
        if (sys_lstat(target.c_str(), &st) == 0) return fail("link", EEXIST);
        if (errno != ENOENT) return fail("lstat", errno);
        if (sys_rename(name_.c_str(), target.c_str()) != 0) return fail("rename", errno);
      }
    }
    installed();
  }
  sync_directory_quietly(target);
  return true;
}

bool tmp_file::install_pair(tmp_file& first, const std::string& first_target, tmp_file& second,
                            const std::string& second_target) {
  return install_all({{&first, first_target}, {&second, second_target}});
}

bool tmp_file::install_all(const std::vector<std::pair<tmp_file*, std::string>>& files) {
  for (const auto& [file, target] : files)
    if (file->stream_ || file->replaced_) return file->fail("rename", EINVAL);
  {
    signals_held held;  // no signal between the renames
    for (std::size_t k = 0; k < files.size(); ++k) {
      tmp_file& file = *files[k].first;
      if (sys_rename(file.name_.c_str(), files[k].second.c_str()) != 0) {
        const int err = errno;
        // The files put in place before would be part of a whole that is
        // not there; each goes again, if its name still holds it.
        for (std::size_t j = 0; j < k; ++j) {
          const tmp_file& done = *files[j].first;
          if (names_file(files[j].second, done.dev_, done.ino_)) sys_unlink(files[j].second.c_str());
        }
        return file.fail("rename", err);
      }
      file.installed();
    }
  }
  std::vector<std::string> synced;
  for (const auto& [file, target] : files) {
    const std::string dir = directory_of(target);
    if (std::find(synced.begin(), synced.end(), dir) != synced.end()) continue;
    sync_directory_quietly(target);
    synced.push_back(dir);
  }
  return true;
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

bool tmp_file::replace(const std::string& input, const file_identity& id, backup_registry& backups,
                       reporter& rep, backup_control backup) {
  if (stream_) return false;  // not committed
  signals_held held;  // the steps below happen as one
  if (save_cancelled()) {
    say_about(rep, event_kind::interrupted, input);
    return false;
  }
  std::uint64_t highest = 0;
  if (backup == backup_control::numbered || backup == backup_control::existing) {
    if (!highest_numbered_backup(input, highest, rep)) return false;
    if (backup == backup_control::existing)
      backup = highest > 0 ? backup_control::numbered : backup_control::simple;
  }
  std::string bakname;  // where the old content stays, if anywhere
  switch (backup) {
    case backup_control::none:
      if (!input_unchanged(input, id, rep) || !put_in_place(name_, input, "", kept_as::failed, false, rep)) return false;
      break;
    case backup_control::numbered: {
      if (!input_unchanged(input, id, rep)) return false;
      kept_as kept = kept_as::name_taken;
      for (int tries = 0; kept == kept_as::name_taken; ++tries) {
        if (tries == numbered_tries || highest == UINT64_MAX) {
          rename_failed(input, bakname.empty() ? numbered_backup_name(input, highest) : bakname, rep);
          return false;
        }
        bakname = numbered_backup_name(input, ++highest);
        kept = keep_under(input, bakname, true, rep);
      }
      if (kept == kept_as::failed || !put_in_place(name_, input, bakname, kept, true, rep)) return false;
      break;
    }
    case backup_control::simple:
    case backup_control::existing: {
      bakname = backup_name_for(input);
      if (!input_unchanged(input, id, rep)) return false;
      // A link made at once found the name free: nothing stood there to
      // look at, and nothing needs removing. Otherwise the name is looked at
      // as before the work, and an old backup goes first; a link that failed
      // for another reason leaves it where it is.
      kept_as kept = kept_as::link;
      if (sys_link(input.c_str(), bakname.c_str()) != 0) {
        const int err = errno;
        if (err != EEXIST && !no_hard_links(err)) {
          say_failure(rep, "link", input, err);
          rename_failed(input, bakname, rep);
          return false;
        }
        const backup_name found = check_backup_name(input, id, backups, rep);
        if (found == backup_name::refused) return false;
        // Held signals or not, another writer may take the name meanwhile;
        // the link below then fails and the input keeps its name.
        if (found != backup_name::absent && sys_unlink(bakname.c_str()) != 0 && errno != ENOENT)
          say_failure(rep, "remove", bakname, errno);
        kept = keep_under(input, bakname, false, rep, err == EEXIST ? 0 : err);
      }
      // A failed rename leaves the input's old content under bakname too.
      if (kept == kept_as::failed || !put_in_place(name_, input, bakname, kept, false, rep)) return false;
      break;
    }
  }
  installed();
  // Without a backup the old file has no name left, and its inode number may
  // soon be another file's.
  if (backup != backup_control::none) backup_registry::impl::of(backups).add(id, bakname);
  sync_directory(input, rep);
  return true;
}

}  // namespace mavpack
