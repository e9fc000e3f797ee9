// Putting committed new files in place: one over its target, one where
// nothing stands yet, or several as one, and what each target holds when a
// step fails.
#include "mavpack/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <utility>
#include <vector>

#include "files_internal.hpp"
#include "signals_internal.hpp"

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

void new_file::impl::installed() {
  replaced = true;
  unwatch_tmp_file(watch_slot);
  watch_slot = -1;
}

target_holds new_file::impl::take_back(const std::string& target, target_holds after) {
  struct stat st {};
  // A name that cannot be looked at still holds the link just made.
  if (sys_lstat(target.c_str(), &st) != 0) return errno == ENOENT ? after : target_holds::new_content;
  if (st.st_dev != dev || st.st_ino != ino) return target_holds::old_content;  // another writer's since
  return sys_unlink(target.c_str()) == 0 || errno == ENOENT ? after : target_holds::new_content;
}

bool new_file::install(const std::string& target) {
  impl& f = *impl_;
  if (f.stream || f.replaced) return f.fail("rename", EINVAL);  // not committed, or done
  {
    signals_held held;
    if (sys_rename(f.name.c_str(), target.c_str()) != 0) return f.fail("rename", errno);
    f.installed();
    f.holds = target_holds::new_content;
  }
  sync_directory_quietly(target);
  return true;
}

bool new_file::install_new(const std::string& target) {
  impl& f = *impl_;
  if (f.stream || f.replaced) return f.fail("link", EINVAL);
  {
    signals_held held;
    if (sys_link(f.name.c_str(), target.c_str()) == 0) {
      if (sys_unlink(f.name.c_str()) != 0) {
        // Two names would be left; the new one goes again, so nothing is,
        // or, when it cannot, the new file stands there, and holds() says so.
        const int err = errno;
        f.holds = f.take_back(target, target_holds::old_content);
        return f.fail("unlink", err);
      }
    } else {
      const int err = errno;
      if (!no_hard_links(err)) return f.fail("link", err);
      // A rename that refuses to replace; only where the file system cannot
      // do that either is the name looked at first, which leaves a moment
      // in which another file could take it.
      if (sys_rename_noreplace(f.name.c_str(), target.c_str()) != 0) {
        if (errno == EEXIST) return f.fail("link", EEXIST);
        if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP && errno != EOPNOTSUPP)
          return f.fail("rename", errno);
        struct stat st {};
        if (sys_lstat(target.c_str(), &st) == 0) return f.fail("link", EEXIST);
        if (errno != ENOENT) return f.fail("lstat", errno);
        if (sys_rename(f.name.c_str(), target.c_str()) != 0) return f.fail("rename", errno);
      }
    }
    f.installed();
    f.holds = target_holds::new_content;
  }
  sync_directory_quietly(target);
  return true;
}

bool new_file::install_pair(new_file& first, const std::string& first_target, new_file& second,
                            const std::string& second_target) {
  return install_all({{&first, first_target}, {&second, second_target}});
}

bool new_file::install_all(const std::vector<std::pair<new_file*, std::string>>& files) {
  for (const auto& [file, target] : files)
    if (file->impl_->stream || file->impl_->replaced) return file->impl_->fail("rename", EINVAL);
  {
    signals_held held;  // no signal between the renames
    for (std::size_t k = 0; k < files.size(); ++k) {
      impl& file = *files[k].first->impl_;
      if (sys_rename(file.name.c_str(), files[k].second.c_str()) != 0) {
        const int err = errno;
        // The files put in place before would be part of a whole that is
        // not there; each goes again, if its name still holds it, and one
        // that cannot go says that it stands there.
        for (std::size_t j = 0; j < k; ++j) {
          impl& done = *files[j].first->impl_;
          done.holds = done.take_back(files[j].second, target_holds::nothing);
        }
        return file.fail("rename", err);
      }
      file.installed();
      file.holds = target_holds::new_content;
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
