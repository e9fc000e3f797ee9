// Backup names and numbered backups, the case folding that decides whether
// two spellings are one file, and the registry of the backups made.
#include "backup_names.hpp"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <memory>
#include <string_view>
#include <utility>

#include "files_internal.hpp"
#include "messages.hpp"
#include "tmp_names.hpp"

namespace mavpack {

namespace {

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
    if (c >= 'a' && c <= 'z')
      other[i] = static_cast<char>(c - 'a' + 'A');
    else if (c >= 'A' && c <= 'Z')
      other[i] = static_cast<char>(c - 'A' + 'a');
  }
  if (other == path) return true;  // no letters to ask with
  struct stat ost {};
  if (sys_lstat(other.c_str(), &ost) != 0) return errno != ENOENT && errno != ENOTDIR;
  if (ost.st_dev == st.st_dev && ost.st_ino == st.st_ino) return true;
  return directory_holds(directory_of(path), path.substr(leaf), other.substr(leaf), rep) != entries::both;
}

}  // namespace

bool names_input(const std::string& path, const struct stat& st, const std::string& input, const file_identity& id,
                 reporter& rep) {
  if (st.st_dev == id.dev && st.st_ino == id.ino) return true;
  return folded(path) == folded(input) && folds_case(path, st, rep);
}

lookup look_up(const std::string& path, struct stat* st) {
  if (sys_lstat(path.c_str(), st) == 0) return lookup::present;
  return errno == ENOENT ? lookup::absent : lookup::unknown;
}

void rename_failed(const std::string& from, const std::string& to, reporter& rep) {
  event e;
  e.kind = event_kind::rename_failed;
  e.path = from;
  e.to = to;
  say(rep, std::move(e));
}

backup_name check_backup_name(const std::string& input, const file_identity& id, const backup_registry& backups,
                              reporter& rep) {
  const std::string bakname = backup_name_for(input);
  struct stat st {};
  const lookup found = look_up(bakname, &st);
  if (found != lookup::present) return found == lookup::absent ? backup_name::absent : backup_name::maybe_present;
  if (names_input(bakname, st, input, id, rep)) {
    event e;
    e.kind = event_kind::backup_is_input;
    e.path = input;
    e.to = bakname;
    say(rep, std::move(e));
    return backup_name::refused;
  }
  if (backup_registry::impl::of(backups).holds(bakname, st, rep)) {
    rename_failed(input, bakname, rep);
    return backup_name::refused;
  }
  return backup_name::maybe_present;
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
    case backup_control::numbered: return true;
    case backup_control::existing:
      if (!highest_numbered_backup(input, highest, rep)) return false;
      return highest > 0 || backup_name_usable(input, id, backups, rep);
    case backup_control::simple: break;
  }
  return backup_name_usable(input, id, backups, rep);
}

}  // namespace mavpack
