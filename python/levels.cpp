#include "levels.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "mavpack/signals.hpp"
#include "support.hpp"

using namespace mavpack;
using namespace fact_words;

namespace mavpack_py {

std::shared_ptr<file_state> open_for_reading(const std::string& path) {
  collecting_reporter rep;
  level_file_opening opened;
  {
    py::gil_scoped_release nogil;
    opened = open_level_file(path, rep);
  }
  // The opening's reason says it best, with its errno.
  if (!opened.file) raise_level_error(path, error_text{path + ": " + opening_words(opened), opened.err});
  return std::make_shared<file_state>(std::move(*opened.file));
}

void level_view::read_planes(view_ptr view) {
  level_view& v = *view;
  if (!v.read) {
    check_opener(v.fs->file, v.fs->locked ? opened_as::editing : opened_as::reading);
    level_planes planes;
    {
      py::gil_scoped_release nogil;
      std::lock_guard<std::mutex> hold(v.fs->mu);
      planes = read_level_planes(v.fs->file, v.slot);
    }
    // Another thread may have read them meanwhile: the first to finish
    // stores them, so that a plane is one array however it is asked for.
    std::array<py::object, num_planes> arrays;
    for (int q = 0; q < num_planes; ++q)
      if (planes.planes[q].ok) arrays[q] = plane_array(std::move(planes.planes[q].words));
    if (!v.read) {
      for (int q = 0; q < num_planes; ++q) {
        v.arrays[q] = std::move(arrays[q]);
        v.problems[q] = plane_fault_words(planes.planes[q], v.fs->file.level(v.slot));
        v.faults[q] = planes.planes[q].fault;
        v.checks[q] = planes.planes[q].check;
      }
      v.read = true;
    }
  }
}

py::object level_view::plane(view_ptr view, int p) {
  read_planes(view);
  level_view& v = *view;
  if (!v.arrays[p]) raise_level_error(v.fs->file.path(), where(v.fs->file.path(), v.slot, p) + v.problems[p]);
  return v.arrays[p];
}

// The view shares ownership of the file, which therefore stays open while the view lives. The slot
// is not checked here; callers pass used ones.
view_ptr make_view(const std::shared_ptr<file_state>& fs, int slot) {
  auto v = std::make_shared<level_view>();
  v->fs = fs;
  v->slot = slot;
  v->record = fs->file.level(slot);
  return v;
}

py::array stacked(const std::array<py::object, num_planes>& planes) {
  std::vector<std::uint16_t> all(static_cast<std::size_t>(num_planes) * plane_words);
  // The target offset counts words, the length to copy counts bytes: plane 1 starts at word 16,384
  // and takes 32,768 bytes.
  for (int p = 0; p < num_planes; ++p)
    std::memcpy(all.data() + static_cast<std::size_t>(p) * plane_words, py::array(planes[p]).data(),
                raw_plane_size);
  return words_array(std::move(all), {num_planes, map_side, map_side});
}

edit_file::edit_file(std::string path, backup_control backup) : path_(std::move(path)), backup_(backup) {
  collecting_reporter rep;
  locked_opening opened;
  {
    py::gil_scoped_release nogil;
    opened = open_locked_level_file(path_, {}, rep);
  }
  if (!opened.file) {
    error_text t = describe(path_, rep.events, path_ + ": cannot be opened for editing");
    if (opened.fault == locked_opening_fault::special)
      t.message = path_ + ": is " + special_file_words(opened.special) + ", not a level file";
    t.err = opened.err;
    raise_level_error(path_, t);
  }
  locked_ = std::make_shared<locked_level_file>(std::move(*opened.file));
  // The words are read through the lock itself: they are those of the file
  // the save replaces.
  reader_ = std::make_shared<file_state>(locked_);
  for (int s = 0; s < max_levels; ++s) {
    if (!level_used(reader_->file.level(s))) continue;
    slots_[s].what = slot_state::kind::stored;
    slots_[s].source = make_view(reader_, s);
    slots_[s].record = slots_[s].source->record;
  }
}

void edit_file::check_open() const {
  if (!locked_) throw py::value_error(path_ + ": the edit is closed");
  check_opener(locked_->reading(), opened_as::editing);
}

slot_state& edit_file::used_slot(int slot) {
  check_open();
  checked_slot(slot);
  if (slots_[slot].what == slot_state::kind::empty) raise_empty_slot(slot);
  return slots_[slot];
}

std::vector<int> edit_file::used_levels() const {
  std::vector<int> out;
  for (int s = 0; s < max_levels; ++s)
    if (slots_[s].what != slot_state::kind::empty) out.push_back(s);
  return out;
}

std::array<py::object, num_planes> edit_file::planes(int slot) {
  const slot_state now = used_slot(slot);
  if (now.what != slot_state::kind::stored) return now.planes;
  std::array<py::object, num_planes> out;
  for (int p = 0; p < num_planes; ++p) out[p] = level_view::plane(now.source, p);
  return out;
}

void edit_file::put(int slot, slot_state s) {
  slots_[slot] = std::move(s);
  ++changes_[slot];
}

void edit_file::assign(int slot, const slot_state& what) {
  check_open();
  put(checked_slot(slot), what);
}

void edit_file::clear(int slot) {
  used_slot(slot);
  put(slot, slot_state{});
}

void edit_file::new_level(int slot, const py::handle& name, std::uint32_t tag, std::uint32_t specials,
                          std::uint32_t crc) {
  check_open();
  checked_slot(slot);
  if (slots_[slot].what != slot_state::kind::empty)
    throw py::value_error(path_ + ": level " + std::to_string(slot) + " is not empty; delete it first");
  slot_state s;
  s.what = slot_state::kind::words;
  s.record.used = 1;
  s.record.RLEWtag = tag;
  s.record.MapSpecials = specials;
  s.record.CRC = crc;
  const std::array<char, name_size> n = checked_name(name);
  std::memcpy(s.record.Name, n.data(), name_size);
  for (int p = 0; p < num_planes; ++p) s.planes[p] = plane_array(std::vector<std::uint16_t>(plane_words, 0));
  s.storage = storage_for(import_storage::as_stored, nullptr);
  // The checks and arrays above may have run other threads.
  check_open();
  if (slots_[slot].what != slot_state::kind::empty)
    throw py::value_error(path_ + ": level " + std::to_string(slot) + " is not empty; delete it first");
  put(slot, std::move(s));
}

void edit_file::to_words(slot_state& s) {
  if (s.what != slot_state::kind::stored) return;
  for (int p = 0; p < num_planes; ++p) s.planes[p] = level_view::plane(s.source, p);
  s.storage = storage_for(import_storage::as_stored, &s.source->record);
  s.what = slot_state::kind::words;
  s.source.reset();
}

void edit_file::set_plane(int slot, int p, const py::handle& value) {
  used_slot(slot);
  py::object words = plane_array(checked_plane(value, (std::string("plane ") + plane_letter(p)).c_str()));
  for (;;) {
    const std::uint64_t seen = changes_[slot];
    slot_state now = used_slot(slot);
    to_words(now);                         // may let the GIL go
    if (changes_[slot] != seen) continue;  // changed meanwhile: again from what it holds now
    // The words it holds already are no change: a level read from a file
    // stays its stored form, to be kept byte for byte.
    if (std::memcmp(py::array(now.planes[p]).data(), py::array(words).data(), raw_plane_size) == 0) return;
    now.planes[p] = std::move(words);
    put(slot, std::move(now));
    return;
  }
}

void edit_file::set_name(int slot, const py::handle& value) {
  used_slot(slot);
  const std::array<char, name_size> n = checked_name(value);
  slot_state& s = used_slot(slot);
  std::memcpy(s.record.Name, n.data(), name_size);
  ++changes_[slot];
}

namespace {

// Writes the edit with the library's signal handlers in place: a fatal
// signal removes the temporary file, and one Python handles (SIGINT)
// cancels the save unless the new file has its name already; its number
// then in cancelled_by.
edit_result write_edit(locked_level_file& locked, const level_edit& e,
                       std::vector<std::shared_ptr<file_state>> sources, backup_control backup,
                       collecting_reporter& rep, int& cancelled_by) {
  fatal_signals_caught caught;
  // One that came before them has only set Python's flag.
  if (PyErr_CheckSignals() != 0) {
    caught.save_failed();
    throw py::error_already_set();
  }
  py::gil_scoped_release nogil;
  // The readers the edit copies from, each held once, in one order.
  std::sort(sources.begin(), sources.end());
  sources.erase(std::unique(sources.begin(), sources.end()), sources.end());
  std::vector<std::unique_lock<std::mutex>> holds;
  for (const auto& fs : sources) holds.emplace_back(fs->mu);
  replace_options options;
  options.backup = backup;
  options.naming = tmp_naming::unique;
  backup_registry backups;
  edit_result done = apply_level_edit(locked, e, backups, rep, options);
  if (done.status == edit_status::refused || done.status == edit_status::failed) {
    caught.save_failed();
    cancelled_by = caught.cancelling_signal();
  }
  return done;
}

// The exception of a save that did not change the file, if it did not.
void raise_save_failure(const std::string& path, const edit_result& done, const std::vector<event>& events,
                        int cancelled_by) {
  if (cancelled_by != 0) {
    // Python's handler has the signal again, and says what it means
    // (KeyboardInterrupt); a handler that raises nothing gets this.
    if (PyErr_CheckSignals() != 0) throw py::error_already_set();
    raise_level_error(path, error_text{path + ": not changed: interrupted by a signal", EINTR});
  }
  if (done.status == edit_status::refused) raise_level_error(path, path + ": not changed: " + refusal_words(done));
  if (done.status == edit_status::failed) {
    // Another writer's change is the reason, with the failed call that
    // stood for one (a stat) if any.
    const auto changed = std::find_if(events.begin(), events.end(), [](const event& e) {
      return e.kind == event_kind::changed_while_converting;
    });
    if (changed != events.end()) {
      std::vector<event> calls(events.begin(), changed);
      error_text t = failure_causes(path, calls);
      t.message = path + ": not changed: " + (changed->path == path ? "the file" : changed->path) +
                  " changed since the edit opened it" + (t.message.empty() ? "" : " (" + t.message + ")");
      if (t.err == 0) t.err = changed->err;
      raise_level_error(path, t);
    }
    error_text t = failure_causes(path, events);
    t.message =
        path + ": not changed: the new file could not be written" + (t.message.empty() ? "" : ": ") + t.message;
    raise_level_error(path, t);
  }
}

}  // namespace

void edit_file::save() {
  check_open();
  if (saving_) throw py::value_error(path_ + ": the edit is being saved by another thread");
  saving_ = true;
  struct saved {
    bool& flag;
    ~saved() { flag = false; }
  } saving{saving_};
  // The edit as it stands now; other threads may change it while its planes
  // are read and while it is written.
  std::array<slot_state, max_levels> slots = slots_;
  const std::shared_ptr<locked_level_file> locked = locked_;
  const std::shared_ptr<file_state> reader = reader_;
  level_edit e;
  std::vector<std::shared_ptr<file_state>> sources{reader};
  for (int slot = 0; slot < max_levels; ++slot) {
    slot_state& s = slots[slot];
    const MVLMAP& was = reader->file.level(slot);
    if (s.what == slot_state::kind::empty) {
      if (level_used(was)) e.changes.push_back({slot, clear_slot{}});
      continue;
    }
    if (s.what == slot_state::kind::stored) {
      const bool same_record = std::memcmp(&s.record, &s.source->record, sizeof s.record) == 0;
      if (s.source->fs == reader && s.source->slot == slot) {
        if (!same_record) e.changes.push_back({slot, put_record{s.record}});
        continue;
      }
      // A level copied or moved keeps its stored planes, renamed or not.
      const copy_level copy{&s.source->fs->file, s.source->slot};
      if (same_record)
        e.changes.push_back({slot, copy});
      else
        e.changes.push_back({slot, copy_with_record{copy, s.record}});
      sources.push_back(s.source->fs);
      continue;
    }
    std::array<std::vector<std::uint16_t>, num_planes> words;
    for (int p = 0; p < num_planes; ++p) words[p] = py_words(s.planes[p]);
    e.changes.push_back({slot, new_planes(s.record, words, s.storage)});
  }
  if (!e.changes.empty()) {
    collecting_reporter rep;
    int cancelled_by = 0;
    const edit_result done = write_edit(*locked, e, std::move(sources), backup_, rep, cancelled_by);
    raise_save_failure(path_, done, rep.events, cancelled_by);
  }
  close();
}

void edit_file::close() {
  // The lock goes with the last level of this file another edit still copies.
  locked_.reset();
  reader_.reset();
  for (int slot = 0; slot < max_levels; ++slot) put(slot, slot_state{});
}

// Takes plane_words words from the array's start without looking at its shape, so it is meant for
// arrays made by plane_array.
std::vector<std::uint16_t> edit_file::py_words(const py::object& a) {
  const auto* w = static_cast<const std::uint16_t*>(py::array(a).data());
  return std::vector<std::uint16_t>(w, w + plane_words);
}

backup_control backup_named(const std::string& name) {
  if (const std::optional<backup_control> c = mavpack::backup_control_named(name)) return *c;
  throw py::value_error("backup must be none (off), numbered (t), existing (nil) or simple (never), not '" + name +
                        "'");
}

py::list file_problems(const level_file& f) {
  py::list out;
  for (const check_failure& x : f.failures())
    out.append(py::make_tuple(x.level, x.plane, plane_check_id(x.check)));
  return out;
}

}  // namespace mavpack_py
