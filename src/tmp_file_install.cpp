// Putting committed new files in place: one over its target, one where
// nothing stands yet, or several as one, and what each target holds when a
// step fails.
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <utility>
#include <vector>

#include "signals_internal.hpp"
#include "tmp_file.hpp"
#include "tmp_file_internal.hpp"

namespace mavpack {

namespace {

// For a new file put in place: it is there already, and its callers have
// no use for a warning that the name may not yet survive a crash.
void sync_directory_quietly(const std::string& name) {
  const std::string dir = directory_of(name);
  int fd = sys_open(dir.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return;
  sys_fsync(fd);
  sys_close(fd);
}

}  // namespace

void tmp_file::installed() {
  replaced_ = true;
  unwatch_tmp_file(watch_slot_);
  watch_slot_ = -1;
}

target_holds tmp_file::take_back(const std::string& target, target_holds after) {
  struct stat st {};
  // A name that cannot be looked at still holds the link just made.
  if (sys_lstat(target.c_str(), &st) != 0) return errno == ENOENT ? after : target_holds::new_content;
  if (st.st_dev != dev_ || st.st_ino != ino_) return target_holds::old_content;  // another writer's since
  return sys_unlink(target.c_str()) == 0 || errno == ENOENT ? after : target_holds::new_content;
}

bool tmp_file::install(const std::string& target) {
  if (stream_ || replaced_) return fail("rename", EINVAL);  // not committed, or done
  {
    signals_held held;
    if (sys_rename(name_.c_str(), target.c_str()) != 0) return fail("rename", errno);
    installed();
    holds_ = target_holds::new_content;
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
        // Two names would be left; the new one goes again, so nothing is,
        // or, when it cannot, the new file stands there, and holds() says so.
        const int err = errno;
        holds_ = take_back(target, target_holds::old_content);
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
    holds_ = target_holds::new_content;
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
        // not there; each goes again, if its name still holds it, and one
        // that cannot go says that it stands there.
        for (std::size_t j = 0; j < k; ++j) {
          tmp_file& done = *files[j].first;
          done.holds_ = done.take_back(files[j].second, target_holds::nothing);
        }
        return file.fail("rename", err);
      }
      file.installed();
      file.holds_ = target_holds::new_content;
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

}  // namespace mavpack
