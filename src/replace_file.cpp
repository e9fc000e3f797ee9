// Replacing a locked file: its new file made and committed, the check that
// the input is unchanged, its backup and the rename of the new file over it.
#include "replace_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <utility>

#include "messages.hpp"
#include "signals_internal.hpp"
#include "tmp_names.hpp"

namespace mavpack {

namespace {

// How the old content got its backup name.
enum class kept_as { link, rename, name_taken, failed };

// Gives the input's content the name `bak` as well: a hard link, or, where
// the file system has none, the input itself renamed. With `fresh` an
// existing `bak` is never replaced but said to be taken. A link the caller
// has tried already gives its errno as link_err, and is not tried again.
kept_as keep_under(const std::string& input, const std::string& bak, bool fresh, reporter& rep, int link_err = 0) {
  if (link_err != 0)
    errno = link_err;
  else if (sys_link(input.c_str(), bak.c_str()) == 0)
    return kept_as::link;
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

// Which backup `backup` comes to for `input`: "existing" is a numbered one
// where the input has numbered backups already, else a simple one. `highest`
// is the highest number there, for a numbered backup. False after reporting.
bool resolve_backup(const std::string& input, backup_control& backup, std::uint64_t& highest, reporter& rep) {
  if (backup != backup_control::numbered && backup != backup_control::existing) return true;
  if (!highest_numbered_backup(input, highest, rep)) return false;
  if (backup == backup_control::existing) backup = highest > 0 ? backup_control::numbered : backup_control::simple;
  return true;
}

// Keeps the input's content under the first free number above `highest`
// (in bakname), then renames `tmp` over the input.
bool replace_numbered(const std::string& tmp, const std::string& input, std::uint64_t highest,
                      std::string& bakname, reporter& rep) {
  kept_as kept = kept_as::name_taken;
  for (int tries = 0; kept == kept_as::name_taken; ++tries) {
    if (tries == numbered_tries || highest == UINT64_MAX) {
      rename_failed(input, bakname.empty() ? numbered_backup_name(input, highest) : bakname, rep);
      return false;
    }
    bakname = numbered_backup_name(input, ++highest);
    kept = keep_under(input, bakname, true, rep);
  }
  return kept != kept_as::failed && put_in_place(tmp, input, bakname, kept, true, rep);
}

// Keeps the input's content under its simple backup name `bakname`, which
// an old backup gives up first, then renames `tmp` over the input.
bool replace_simple(const std::string& tmp, const std::string& input, const file_identity& id,
                    const backup_registry& backups, const std::string& bakname, reporter& rep) {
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
  return kept != kept_as::failed && put_in_place(tmp, input, bakname, kept, false, rep);
}

}  // namespace

bool input_unchanged(const std::string& name, const file_identity& id, reporter& rep) {
  // Through a symbolic link: the name must still lead to the opened file.
  struct stat st {};
  if (sys_stat(name.c_str(), &st) != 0) {
    say_failure(rep, "stat", name, errno);
  } else if (st.st_dev == id.dev && st.st_ino == id.ino && static_cast<std::uint64_t>(st.st_size) == id.size &&
             st.st_mtim.tv_sec == id.mtime.tv_sec && st.st_mtim.tv_nsec == id.mtime.tv_nsec &&
             st.st_ctim.tv_sec == id.ctime.tv_sec && st.st_ctim.tv_nsec == id.ctime.tv_nsec) {
    return true;
  }
  event e;
  e.kind = event_kind::changed_while_converting;
  e.path = name;
  e.err = ESTALE;  // no failed call: what the condition amounts to, the file opened being stale
  say(rep, std::move(e));
  return false;
}

std::unique_ptr<new_file> create_replacement(const std::string& input, const file_identity& id, reporter& rep,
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
  std::unique_ptr<new_file> tmp = new_file::impl::make(name, std::move(stream), &why);
  if (!tmp && why.call != nullptr) {
    say_failure(rep, why.call, name, why.err);
    say_about(rep, event_kind::cannot_create_tmp, name);
  } else if (!tmp) {
    say(rep, event_kind::out_of_memory);
  }
  if (!tmp && !why.left.empty()) say_about(rep, event_kind::tmp_not_removed, why.left);
  return tmp;
}

bool commit_replacement(new_file& file, const file_identity& like, reporter& rep) {
  new_file::impl& f = new_file::impl::of(file);
  if (!f.stream) return false;
  file_stream& s = *f.stream;
  const std::string& tmp = f.name;
  // The new file has the owner and group it was created with. Only root may
  // give it away (EPERM tells the others); anyone may try the group. A
  // failure leaves the file ours, as a copy would be.
  const bool other_owner = like.uid != f.uid;
  const bool other_group = like.gid != f.gid;
  if (other_owner || other_group) {
    constexpr auto keep = static_cast<uid_t>(-1);
    int r = sys_fchown(s.fd(), other_owner ? like.uid : keep, like.gid);
    if (r != 0 && other_owner && errno == EPERM) r = other_group ? sys_fchown(s.fd(), keep, like.gid) : 0;
    if (r != 0) say_failure(rep, "fchown", tmp, errno);
  }
  // After the owner: a change of owner clears the set-id bits. A file
  // system that keeps no permissions does not stop the conversion.
  if (sys_fchmod(s.fd(), like.mode & 07777) != 0) {
    const int err = errno;
    say_failure(rep, "fchmod", tmp, err);
    if (!keeps_no_permissions(err)) {
      say_about(rep, event_kind::tmp_permissions_failed, tmp);
      return false;
    }
  }
  if (!s.sync()) {
    report_stream_failure(s, tmp, rep);
    say_about(rep, event_kind::tmp_sync_failed, tmp);
    return false;
  }
  bool closed = s.close();
  if (!closed) {
    report_stream_failure(s, tmp, rep);
    say_about(rep, event_kind::tmp_close_failed, tmp);
  }
  f.stream.reset();
  return closed;
}

bool replace_input(new_file& file, const std::string& input, const file_identity& id, backup_registry& backups,
                   reporter& rep, backup_control backup) {
  new_file::impl& f = new_file::impl::of(file);
  if (f.stream) return false;  // not committed
  const std::string& tmp = f.name;
  signals_held held;  // the steps below happen as one
  if (save_cancelled()) {
    say_about(rep, event_kind::interrupted, input);
    return false;
  }
  std::uint64_t highest = 0;
  if (!resolve_backup(input, backup, highest, rep)) return false;
  std::string bakname;  // where the old content stays, if anywhere
  switch (backup) {
    case backup_control::none:
      if (!input_unchanged(input, id, rep) || !put_in_place(tmp, input, "", kept_as::failed, false, rep))
        return false;
      break;
    case backup_control::numbered:
      if (!input_unchanged(input, id, rep) || !replace_numbered(tmp, input, highest, bakname, rep)) return false;
      break;
    case backup_control::simple:
    case backup_control::existing:
      bakname = backup_name_for(input);
      if (!input_unchanged(input, id, rep) || !replace_simple(tmp, input, id, backups, bakname, rep)) return false;
      break;
  }
  f.installed();
  // Without a backup the old file has no name left, and its inode number may
  // soon be another file's.
  if (backup != backup_control::none) backup_registry::impl::of(backups).add(id, bakname);
  sync_directory(input, rep);
  // The new file took one name only; the input's other links still lead to
  // the old one.
  if (id.links > 1) {
    event e;
    e.kind = event_kind::other_names_kept;
    e.path = input;
    e.size = id.links - 1;
    say(rep, std::move(e));
  }
  return true;
}

bool discard_replacement(new_file& file, reporter& rep) {
  new_file::impl& f = new_file::impl::of(file);
  io_failure why;
  if (f.discard(&why)) return true;
  say_failure(rep, why.call, f.name, why.err);
  say_about(rep, event_kind::tmp_not_removed, f.name);
  return false;
}

}  // namespace mavpack
