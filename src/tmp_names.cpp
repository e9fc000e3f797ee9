// The names of the temporary files beside a target, both forms made here.
#include "tmp_names.hpp"

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdio>
#include <memory>
#include <string_view>

#include "sys_calls.hpp"

namespace mavpack {

namespace {

// unique_tmp_name_for() as the process `pid` makes it.
std::string unique_tmp_name(const std::string& target, long pid, unsigned long attempt) {
  const std::size_t slash = target.rfind('/');
  const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
  char suffix[48];
  std::snprintf(suffix, sizeof suffix, ".%ld.%lu.tmp", pid, attempt);
  std::string leaf = target.substr(start);
  // NAME_MAX counts the whole entry, so the leading "." and the suffix come off first: with pid
  // 4242 and attempt 0 the suffix ".4242.0.tmp" takes 11 bytes, leaving 255 - 1 - 11 = 243 for the
  // leaf.
  const std::size_t room = NAME_MAX - 1 - std::char_traits<char>::length(suffix);
  if (leaf.size() > room) {
    // leaf[cut] is the first byte dropped. While it is a UTF-8 continuation byte (10xxxxxx) the
    // cut moves back, so a character is kept whole or dropped whole.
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

}  // namespace

std::size_t component_start(const std::string& name) {
  for (char sep : {'/', '\\', ':'}) {
    std::size_t cut = name.rfind(sep);
    if (cut != std::string::npos) return cut + 1;
  }
  return 0;
}

std::string tmp_name_for(const std::string& name) {
  char leaf[32];
  std::snprintf(leaf, sizeof leaf, "MVL%05d.TMP", static_cast<int>(::getpid()));
  return name.substr(0, component_start(name)) + leaf;
}

std::string unique_tmp_name_for(const std::string& target, unsigned long attempt) {
  return unique_tmp_name(target, static_cast<long>(::getpid()), attempt);
}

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
    // The attempt is last in the name, so it comes off first: ".E1.MVL.4242.0.tmp" gives 0, then
    // 4242. A pid of zero or below must not reach kill(), where it would address process groups.
    if (!take_number(name, attempt) || !take_number(name, pid) || pid <= 0 || pid == self) continue;
    // Without a slash, npos + 1 wraps to 0 and the prefix is empty, matching what
    // unique_tmp_name() builds.
    const std::string path = target.substr(0, slash + 1) + e->d_name;
    // Making the name again from the parsed numbers also handles a shortened leaf, and rejects
    // spellings such as "007" for 7.
    if (unique_tmp_name(target, pid, attempt) != path) continue;  // another file's
    struct stat st {};
    if (sys_lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != user) continue;
    // Signal 0 only asks whether the process exists; EPERM means it does, so ESRCH alone permits
    // removal.
    if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
    sys_unlink(path.c_str());
  }
}

}  // namespace mavpack
