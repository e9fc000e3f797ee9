#include "levels/level_edits.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "levels/backup_option.hpp"
#include "levels/level_said.hpp"
#include "mavpack/level_edit.hpp"
#include "mavpack/level_file.hpp"
#include "mavpack/level_name.hpp"
#include "support/file_write.hpp"
#include "support/library_reporter.hpp"
#include "support/selection.hpp"

using namespace mavpack;
using namespace fact_words;

namespace mvlmap {

namespace {

// The signature of the level files the project generates as samples.
constexpr char new_file_signature[4] = {'M', 'V', 'L', '1'};

std::string at(const std::string& file, int slot) { return file + ": level " + std::to_string(slot); }

// A lock another run holds is said once, in the refusal; every other
// reason of the opening reaches the caller's reporter as it was.
class opening_events final : public reporter {
 public:
  void report(const event& e) override { events.push_back(e); }
  std::vector<event> events;
};

// The locked file, or none with the line that says why it is not changed
// (after the library's own reasons).
std::optional<locked_level_file> lock_for_edit(const std::string& path, reporter& rep, command_result& out) {
  edit_opening opened = open_for_edit(path, rep, "an edit");
  if (!opened.file) out.lines.push_back(opened.refusal);
  return std::move(opened.file);
}

bool succeeded(edit_status s) { return s == edit_status::written || s == edit_status::unchanged; }

// Applies e with a backup record of its own; `changed` says what each of
// its changes does to its slot, should it change the file.
edit_status apply(locked_level_file& file, const level_edit& e, const std::vector<edit_said>& changed,
                  const replace_options& options, library_reporter& rep, command_result& out) {
  std::vector<edit_said> planned;
  for (std::size_t i = 0; i < e.changes.size(); ++i)
    planned.push_back(said_if_it_changes(file, e.changes[i], changed[i]));
  replace_options o = options;
  // A name of its own, so that nothing else writing beside the file shares it.
  o.naming = tmp_naming::unique;
  backup_registry backups;
  const edit_result done = apply_level_edit(file, e, backups, rep, o);
  say_applied(done.status, file.path(), planned, out);
  switch (done.status) {
    case edit_status::written:
    case edit_status::unchanged: break;
    case edit_status::refused: out.lines.push_back(file.path() + ": not changed: " + refusal_words(done)); break;
    case edit_status::failed:
      if (!rep.said_why_not_changed())
        out.lines.push_back(file.path() + ": not changed: the new file could not be written or put in place");
      break;
  }
  return done.status;
}

// What a change does to `slot` of `file`, should it change the file.
edit_said said_of(said_kind kind, const std::string& file, int slot, const std::string& other_file = "",
                  int other_slot = -1) {
  edit_said s;
  s.kind = kind;
  s.file = file;
  s.slot = slot;
  s.other_file = other_file;
  s.other_slot = other_slot;
  return s;
}

// The file read-only for the levels an edit copies out of it.
std::optional<level_file> source_of(const std::string& path, command_result& out) {
  std::optional<level_file> file;
  std::string err;
  if (!open_for_reading(path, &file, &err)) out.lines.push_back(err + "; nothing changed");
  return file;
}

// The copy into `to`, and for a move the clear of its slot: in the same
// edit within one file, else after it in `from` (null for a copy).
bool write_copy(const copy_request& r, level_file& source, locked_level_file& to, library_reporter& to_rep,
                locked_level_file* from, library_reporter& from_rep, command_result& out) {
  const bool move = r.then == after_copy::clear_source;
  const bool one_file = same_file(source, to);
  level_edit e;
  std::vector<edit_said> said;
  e.changes.push_back({r.to_slot, copy_level{&source, r.slot}});
  said.push_back(said_of(move ? said_kind::moved_from : said_kind::copied_from, r.to, r.to_slot,
                         one_file ? "" : r.from, r.slot));
  if (move && one_file) {
    e.changes.push_back({r.slot, clear_slot{}});
    said.push_back(said_of(said_kind::moved_to, r.to, r.slot, "", r.to_slot));
  }
  const std::size_t first = out.said.size();
  if (!succeeded(apply(to, e, said, r.options, to_rep, out))) return false;
  if (from == nullptr) return true;
  level_edit clear;
  clear.changes.push_back({r.slot, clear_slot{}});
  const edit_said moved_to = said_of(said_kind::moved_to, r.from, r.slot, r.to, r.to_slot);
  if (succeeded(apply(*from, clear, {moved_to}, r.options, from_rep, out))) return true;
  // The level stays where it was: it was copied.
  for (std::size_t i = first; i < out.said.size(); ++i)
    if (out.said[i].kind == said_kind::moved_from) out.said[i].kind = said_kind::copied_from;
  out.lines.push_back(at(r.from, r.slot) + ": not cleared: the level is in both files now, here and in " +
                      at(r.to, r.to_slot));
  return false;
}

}  // namespace

edit_opening open_for_edit(const std::string& path, reporter& rep, const std::string& purpose) {
  opening_events held;
  locked_opening opened = open_locked_level_file(path, {}, held);
  edit_opening out;
  if (opened.fault == locked_opening_fault::locked_elsewhere) {
    out.refusal = path + ": not changed: another run is converting or editing it";
    return out;
  }
  for (const event& e : held.events) rep.report(e);
  out.file = std::move(opened.file);
  if (opened.fault == locked_opening_fault::special)
    out.refusal = path + ": not changed: is " + special_file_words(opened.special) + ", not a level file";
  else if (!out.file)
    out.refusal = path + ": not changed: it cannot be opened for " + purpose;
  return out;
}

bool edit_options_from(std::size_t given, const std::string& control, replace_options* out, std::string* err) {
  return choose_backup_control(given, control, std::getenv("VERSION_CONTROL"), &out->backup, err);
}

command_result copy_level_file_slot(const copy_request& r) {
  command_result out;
  const bool move = r.then == after_copy::clear_source;
  library_reporter to_rep(r.to);
  std::optional<locked_level_file> to = lock_for_edit(r.to, to_rep, out);
  if (!to) return out;
  std::optional<level_file> source = source_of(r.from, out);
  if (!source) return out;
  // One file under two names (a link, another spelling) is edited once.
  const bool one_file = same_file(*source, *to);
  if (one_file && r.slot == r.to_slot) {
    out.lines.push_back(at(r.to, r.to_slot) + ": not changed: a level cannot be " + (move ? "moved" : "copied") +
                        " onto its own slot");
    return out;
  }
  // A move between files holds both locks, so that the level cleared is the
  // level copied.
  library_reporter from_rep(r.from);
  std::optional<locked_level_file> from;
  if (move && !one_file) {
    if (!(from = lock_for_edit(r.from, from_rep, out))) return out;
    if (!same_file(*source, *from)) {
      out.lines.push_back(r.from + ": not changed: it was replaced while it was being opened");
      return out;
    }
  }
  if (!level_used(source->level(r.slot))) {
    out.lines.push_back(at(r.from, r.slot) + ": slot is empty; nothing changed");
    return out;
  }
  if (level_used(to->header().levels[r.to_slot]) && !r.force) {
    out.lines.push_back(at(r.to, r.to_slot) + ": not changed: the slot holds a level; give --force to replace it");
    return out;
  }
  out.ok = write_copy(r, *source, *to, to_rep, from ? &*from : nullptr, from_rep, out);
  return out;
}

command_result swap_levels(const swap_request& r) {
  command_result out;
  if (r.a == r.b) {
    out.lines.push_back(r.file + ": not changed: slot " + std::to_string(r.a) + " twice; give two slots");
    return out;
  }
  library_reporter rep(r.file);
  std::optional<locked_level_file> file = lock_for_edit(r.file, rep, out);
  if (!file) return out;
  std::optional<level_file> source = source_of(r.file, out);
  if (!source) return out;
  level_edit e;
  e.changes.push_back({r.a, copy_level{&*source, r.b}});
  e.changes.push_back({r.b, copy_level{&*source, r.a}});
  const std::vector<edit_said> said = {said_of(said_kind::swapped_with, r.file, r.a, "", r.b),
                                       said_of(said_kind::swapped_with, r.file, r.b, "", r.a)};
  out.ok = succeeded(apply(*file, e, said, r.options, rep, out));
  return out;
}

command_result clear_levels(const clear_request& r) {
  command_result out;
  library_reporter rep(r.file);
  std::optional<locked_level_file> file = lock_for_edit(r.file, rep, out);
  if (!file) return out;
  level_edit e;
  std::vector<edit_said> said;
  for (int slot : r.slots) {
    e.changes.push_back({slot, clear_slot{}});
    said.push_back(said_of(said_kind::cleared, r.file, slot));
  }
  out.ok = succeeded(apply(*file, e, said, r.options, rep, out));
  return out;
}

command_result rename_level(const rename_request& r) {
  command_result out;
  const level_name_field name = level_name_from_utf8(r.name);
  if (name.problem != name_text_refusal::none) {
    out.lines.push_back("name \"" + r.name + "\" " + name_problem_words(name) + "; nothing changed");
    return out;
  }
  library_reporter rep(r.file);
  std::optional<locked_level_file> file = lock_for_edit(r.file, rep, out);
  if (!file) return out;
  const MVLMAP& old = file->header().levels[r.slot];
  if (!level_used(old)) {
    out.lines.push_back(at(r.file, r.slot) + ": slot is empty; nothing changed");
    return out;
  }
  put_record named{old};
  std::memcpy(named.record.Name, name.bytes.data(), name_size);
  level_edit e;
  e.changes.push_back({r.slot, named});
  edit_said renamed = said_of(said_kind::changed, r.file, r.slot);
  renamed.name = true;
  out.ok = succeeded(apply(*file, e, {renamed}, r.options, rep, out));
  return out;
}

new_file_result make_level_file(const new_file_request& r) {
  new_file_result out;
  if (r.file.empty()) {
    out.lines.push_back("new: the file name is empty; give the name of the level file to make");
    return out;
  }
  const std::string exists = r.file + ": not made: it exists";
  // Only spares the work when the name is plainly taken; the link below
  // decides.
  struct stat st {};
  if (::lstat(r.file.c_str(), &st) == 0) {
    out.existed = true;
    out.lines.push_back(exists);
    return out;
  }
  const std::vector<std::uint8_t> bytes = empty_level_file(new_file_signature);
  std::string err;
  std::unique_ptr<new_file> tmp = write_beside(r.file, bytes.data(), bytes.size(), &err);
  if (!tmp) {
    out.lines.push_back(err);
    return out;
  }
  const bool installed = tmp->install_new(r.file);
  if (!installed) {
    const io_failure& f = tmp->failure();
    const std::string reason = std::string(f.call) + "): " + std::strerror(f.err);
    const bool stands = tmp->holds() == target_holds::new_content;
    out.existed = !stands && f.err == EEXIST;
    // It may stand under its name all the same, when it could not be taken away.
    std::string line = out.existed ? exists
                       : stands    ? r.file + ": made, but a step after it took its name failed (" + reason
                                   : r.file + ": not made (" + reason;
    const std::string tmp_name = tmp->name();
    if (!tmp->discard()) line += "; the temporary file " + tmp_name + " could not be removed";
    out.lines.push_back(line);
    if (!stands) return out;
  }
  out.made = true;
  out.ok = installed;
  // Taken from the name at once; should it hold another file already, the
  // identity stays empty and nothing is ever taken away.
  if (::lstat(r.file.c_str(), &st) == 0 && st.st_dev == tmp->device() && st.st_ino == tmp->inode()) {
    out.dev = st.st_dev;
    out.ino = st.st_ino;
    out.ctime = st.st_ctim;
  }
  return out;
}

namespace {

bool is_made_file(const struct stat& st, const new_file_result& made) {
  return made.ino != 0 && st.st_dev == made.dev && st.st_ino == made.ino &&
         st.st_ctim.tv_sec == made.ctime.tv_sec && st.st_ctim.tv_nsec == made.ctime.tv_nsec;
}

}  // namespace

bool holds_made_level_file(const std::string& file, const new_file_result& made) {
  struct stat st {};
  return made.made && ::lstat(file.c_str(), &st) == 0 && is_made_file(st, made);
}

namespace {

struct fd_closer {
  int fd;
  ~fd_closer() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

bool remove_made_level_file(const std::string& file, const new_file_result& made, std::string* why) {
  if (!made.made) {
    *why = file + ": stays: this run did not make it";
    return false;
  }
  const std::string stays = file + ": the file made for this save stays: ";
  // Opened without following a link: what the name holds now, held while
  // it is looked at.
  const fd_closer held{::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)};
  if (held.fd < 0) {
    if (errno == ENOENT) return true;  // gone already
    *why = stays + "open: " + std::strerror(errno);
    return false;
  }
  struct stat st {};
  if (::fstat(held.fd, &st) != 0) {
    *why = stays + "fstat: " + std::strerror(errno);
    return false;
  }
  if (!is_made_file(st, made)) {
    *why = stays + "the name holds another file now";
    return false;
  }
  // The lock of every edit: a run that saves into the file holds it, and
  // one that starts later finds the name gone or the file changed.
  if (::flock(held.fd, LOCK_EX | LOCK_NB) != 0) {
    *why = stays + (errno == EWOULDBLOCK ? std::string("another run is saving into it")
                                         : std::string("flock: ") + std::strerror(errno));
    return false;
  }
  if (::lstat(file.c_str(), &st) != 0 || !is_made_file(st, made)) {
    *why = stays + "the name holds another file now";
    return false;
  }
  if (::unlink(file.c_str()) != 0) {
    *why = stays + "unlink: " + std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace mvlmap
