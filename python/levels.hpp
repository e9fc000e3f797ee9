// The module's objects over the library: a file opened for reading and its
// levels, and an edit of a locked file slot by slot.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <array>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "mavpack/level_edit.hpp"
#include "mavpack/level_file.hpp"
#include "mavpack/level_replace.hpp"
#include "mavpack/mvlfiles.hpp"
#include "support.hpp"

namespace mavpack_py {

namespace py = pybind11;

// An opened file for reading, or the reader of a locked file, which keeps
// the file (and its lock) as long as a level read from it may be copied; the
// library's reads of one file take turns, since they share its stream.
struct file_state {
  explicit file_state(mavpack::level_file f) : owned(std::move(f)), file(*owned) {}
  explicit file_state(std::shared_ptr<mavpack::locked_level_file> l)
      : locked(std::move(l)), file(locked->reading()) {}
  std::mutex mu;
  std::optional<mavpack::level_file> owned;
  std::shared_ptr<mavpack::locked_level_file> locked;
  mavpack::level_file& file;
};

std::shared_ptr<file_state> open_for_reading(const std::string& path);

struct level_view;
using view_ptr = std::shared_ptr<level_view>;

// One used level of an opened file, with its planes read and expanded once,
// when one of them is first asked for.
struct level_view {
  std::shared_ptr<file_state> fs;
  int slot = 0;
  mavpack::MVLMAP record{};
  bool read = false;
  std::array<py::object, mavpack::num_planes> arrays;
  std::array<std::string, mavpack::num_planes> problems;
  std::array<mavpack::plane_fault, mavpack::num_planes> faults{};  // as read_level_planes said
  std::array<mavpack::plane_check, mavpack::num_planes> checks{};

  // Reads and expands the planes unless that was done; raises only when the
  // file belongs to another process. Holds a reference as plane() does.
  static void read_planes(view_ptr view);

  // The plane's words; LevelFileError naming level and plane when it cannot
  // be read. The read lets the GIL go, and another thread may meanwhile drop
  // the last other reference to the view: the call holds one of its own.
  static py::object plane(view_ptr view, int p);
};

view_ptr make_view(const std::shared_ptr<file_state>& fs, int slot);

py::array stacked(const std::array<py::object, mavpack::num_planes>& planes);

// mavpack.open's file: reads only.
class read_file {
 public:
  explicit read_file(const std::string& path) : fs_(open_for_reading(path)) {}

  // The file; LevelFileError in a process that did not open it.
  const mavpack::level_file& file() const {
    check_opener(fs_->file, opened_as::reading);
    return fs_->file;
  }
  const std::shared_ptr<file_state>& reader() const {
    check_opener(fs_->file, opened_as::reading);
    return fs_;
  }
  const std::string& path() const { return fs_->file.path(); }

  // A new Level each time: its planes live as long as the caller keeps it,
  // not as long as the file.
  view_ptr level(int slot) {
    checked_slot(slot);
    if (!mavpack::level_used(file().level(slot))) raise_empty_slot(slot);
    return make_view(fs_, slot);
  }

  std::vector<view_ptr> levels() {
    std::vector<view_ptr> out;
    for (int slot : file().used_levels()) out.push_back(level(slot));
    return out;
  }

 private:
  std::shared_ptr<file_state> fs_;
};

// What a slot of an edit holds as it stands: nothing, a level's stored form
// (its record perhaps renamed), or words of its own.
struct slot_state {
  enum class kind { empty, stored, words } what = kind::empty;
  mavpack::MVLMAP record{};
  view_ptr source;                                                    // stored: the level whose planes these are
  std::array<py::object, mavpack::num_planes> planes;                 // words: read-only arrays
  std::array<mavpack::plane_storage, mavpack::num_planes> storage{};  // words: how each plane is to be stored
};

class edit_file;

// A level of an edit, seen through its slot: it shows what the slot holds now.
struct edit_level {
  std::shared_ptr<edit_file> owner;
  int slot = 0;
};

// Other threads may use the edit whenever a call lets the GIL go (a plane
// read, the save): what such a call works on is a copy of the slot's state,
// and a change is stored only if the slot has not changed meanwhile.
class edit_file : public std::enable_shared_from_this<edit_file> {
 public:
  edit_file(std::string path, mavpack::backup_control backup);

  const std::string& path() const { return path_; }
  // The locked file; ValueError once the edit has ended and let it go.
  const mavpack::level_file& file() const {
    check_open();
    return reader_->file;
  }
  // Its reader, held by a read that lets the GIL go even if the edit ends
  // meanwhile.
  std::shared_ptr<file_state> reader() const {
    check_open();
    return reader_;
  }

  // ValueError once the edit has ended.
  void check_open() const;
  // The slot's state; IndexError outside 0..99, KeyError when it is empty.
  // Only for what is done before the GIL is let go again.
  slot_state& used_slot(int slot);
  // The three planes of a used slot as it stands.
  std::array<py::object, mavpack::num_planes> planes(int slot);
  std::vector<int> used_levels() const;

  // The changes a with-block makes, each checked as it is made.
  void assign(int slot, const slot_state& what);
  void clear(int slot);
  void new_level(int slot, const py::handle& name, std::uint32_t tag, std::uint32_t specials, std::uint32_t crc);
  void set_plane(int slot, int p, const py::handle& value);
  void set_name(int slot, const py::handle& value);

  // Writes the edit when it changes the file, then lets the file go.
  void save();
  // Lets the file go without writing.
  void close();
  bool closed() const { return !locked_; }
  const std::array<slot_state, mavpack::max_levels>& slots() const { return slots_; }

 private:
  // A state's planes become words of its own, stored as they are stored now.
  static void to_words(slot_state& s);
  static std::vector<std::uint16_t> py_words(const py::object& a);
  // Stores a new state for the slot.
  void put(int slot, slot_state s);

  std::string path_;
  mavpack::backup_control backup_;
  // Shared with a save in progress, which goes on with it if the edit is
  // closed meanwhile.
  std::shared_ptr<mavpack::locked_level_file> locked_;
  std::shared_ptr<file_state> reader_;
  std::array<slot_state, mavpack::max_levels> slots_;
  // Counts the changes of each slot, so that a change made from a copy of
  // its state is stored only over that state.
  std::array<std::uint64_t, mavpack::max_levels> changes_{};
  bool saving_ = false;
};

// A GNU backup control by its name or its alternative name; ValueError for others.
mavpack::backup_control backup_named(const std::string& name);

// The trailing data of a file read or edited, read from the file that was
// opened when it is asked for, only as much as is asked for: its length
// costs nothing, a slice its own bytes. A buffer of it (memoryview) holds
// all of it, as long as one is exported.
struct trailing_view {
  std::shared_ptr<file_state> fs;   // a file read, kept open as long as this lives
  std::shared_ptr<edit_file> edit;  // or an edit, read while it is open
  std::string path;
  std::uint64_t length = 0;
  py::object whole;  // the bytes, while a buffer of them is exported
  int exports = 0;

  // The reader; ValueError once the edit has ended, LevelFileError in a
  // process that did not open the file.
  std::shared_ptr<file_state> source() const;
  // Bytes [from, from + n) into out, n within the length; LevelFileError
  // when they cannot be read.
  void read(std::uint64_t from, std::uint64_t n, char* out) const;
};

// The sanity checks' findings as (slot, plane, check id).
py::list file_problems(const mavpack::level_file& f);

}  // namespace mavpack_py
