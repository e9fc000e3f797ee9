// mavpack.diff(): two level files, or edits as they stand, compared slot by
// slot by the library; its results as the Python values that hold what
// mvlmap diff's JSON lines hold.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <array>
#include <cstddef>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "classes.hpp"
#include "levels.hpp"
#include "mavpack/level_diff.hpp"
#include "support.hpp"

using namespace mavpack;
using namespace fact_words;

namespace mavpack_py {

namespace {

// What one side's slot holds: the slot of a file as it is stored, another
// stored level (copied, or renamed by its record), words of an edit's own,
// or nothing.
struct side_slot {
  // A side_slot made with no arguments is an empty slot, which words_of answers with a null
  // pointer.
  enum class kind { stored, copy, words, empty } what = kind::empty;
  // Null for an empty slot and for words, so diff_one takes a mutex only for a side that reads a
  // file.
  std::shared_ptr<file_state> fs;  // stored, copy: the file read
  int from = 0;                    // copy: the slot it is read from
  // Left zeroed for a stored slot, whose record words_of takes from the file itself.
  MVLMAP record{};                 // copy, words
  // Plain vectors, not Python arrays, because they are read while the GIL is released.
  std::array<std::vector<std::uint16_t>, num_planes> words;
};

using side = std::array<side_slot, max_levels>;

// Unused slots are marked stored too: whether a slot holds a level is left to the comparison. Each
// slot shares ownership of the file, which therefore lives as long as the side does.
side file_side(const std::shared_ptr<file_state>& fs) {
  side s;
  for (side_slot& one : s) {
    one.what = side_slot::kind::stored;
    one.fs = fs;
  }
  return s;
}

// An edit's slots as they stand: only those it changed are anything but
// the locked file's own.
side edit_side(edit_file& e) {
  const std::shared_ptr<file_state> reader = e.reader();
  side s = file_side(reader);
  for (int slot = 0; slot < max_levels; ++slot) {
    const slot_state& now = e.slots()[slot];
    side_slot& one = s[slot];
    // A slot that is empty in the edit and unused in the file stays marked stored. Only a level
    // the edit removed needs the explicit empty state, since the file still shows it as used.
    if (now.what == slot_state::kind::empty) {
      if (level_used(reader->file.level(slot))) one = side_slot{};
    } else if (now.what == slot_state::kind::stored) {
      // Renaming a level changes the slot's record but not its source's, so comparing the bytes of
      // the two finds a level whose planes are stored but whose record is new.
      const bool same_record = std::memcmp(&now.record, &now.source->record, sizeof now.record) == 0;
      one.fs = now.source->fs;
      check_opener(one.fs->file, one.fs->locked ? opened_as::editing : opened_as::reading);
      // With an unchanged record, edit[5] = other[5] stays stored, read from slot 5 of the other
      // file through fs. edit[5] = other[3] becomes a copy with from = 3, because a stored slot is
      // read at the number being compared. A new name alone also makes a copy, since the file's
      // own record no longer holds.
      if (now.source->slot != slot || !same_record) {
        one.what = side_slot::kind::copy;
        one.from = now.source->slot;
        one.record = now.record;
      }
    } else {
      one.what = side_slot::kind::words;
      // These words come from no file, so diff_one must find no mutex to take for them.
      one.fs.reset();
      one.record = now.record;
      for (int p = 0; p < num_planes; ++p) {
        // The words are copied here, while the GIL is held. The slot keeps its array alive during
        // the copy, and later changes to the edit do not reach the side.
        const auto* w = static_cast<const std::uint16_t*>(py::array(now.planes[p]).data());
        one.words[p].assign(w, w + plane_words);
      }
    }
  }
  return s;
}

// An open file or edit is used through the reader it has, while a path is opened afresh and kept
// open only by the side returned. Anything else is a TypeError.
side side_of(const py::handle& x) {
  if (py::isinstance<read_file>(x)) return file_side(x.cast<read_file&>().reader());
  if (py::isinstance<edit_file>(x)) return edit_side(x.cast<edit_file&>());
  if (py::isinstance<py::str>(x) || py::isinstance<py::bytes>(x) || py::hasattr(x, "__fspath__"))
    return file_side(open_for_reading(path_of(x)));
  throw py::type_error("diff takes a path, a LevelFile or an Edit");
}

// The level a side's slot holds, as words; null when the slot is empty.
// Called with the file's turn taken.
const level_words* words_of(const side_slot& s, int slot, std::optional<level_words>& room) {
  // The result is built in the caller's optional and the returned pointer points into it, so room
  // must outlive every use of that pointer.
  room.emplace();
  switch (s.what) {
    case side_slot::kind::empty: return nullptr;
    // Reached only when the other side is not stored, because diff_one hands a pair of stored
    // slots to diff_slot.
    case side_slot::kind::stored:
      room->record = s.fs->file.level(slot);
      room->planes = read_level_planes(s.fs->file, slot);
      return room.operator->();
    // The record is the edit's, perhaps renamed, while the planes come from the slot the level was
    // copied from.
    case side_slot::kind::copy:
      room->record = s.record;
      room->planes = read_level_planes(s.fs->file, s.from);
      return room.operator->();
    case side_slot::kind::words:
      room->record = s.record;
      for (int p = 0; p < num_planes; ++p) {
        // The planes have the form of a read's result, so words that were never read must be
        // marked as read well.
        room->planes.planes[p].ok = true;
        room->planes.planes[p].words = s.words[p];
      }
      return room.operator->();
  }
  return nullptr;
}

// The files both sides read take turns with other reads of them.
slot_diff diff_one(const side_slot& a, const side_slot& b, int slot, const level_diff_options& options) {
  std::unique_lock<std::mutex> hold_a, hold_b;
  // Two different files need both mutexes. std::lock takes them without deadlock even if another
  // thread wants the same two in the opposite order, and adopt_lock then hands each to a guard
  // that releases it on return or exception.
  if (a.fs && b.fs && a.fs != b.fs) {
    std::lock(a.fs->mu, b.fs->mu);
    hold_a = std::unique_lock<std::mutex>(a.fs->mu, std::adopt_lock);
    hold_b = std::unique_lock<std::mutex>(b.fs->mu, std::adopt_lock);
  } else if (a.fs || b.fs) {
    // One mutex is enough when one side has a file or both share the same one. Locking a
    // std::mutex twice from one thread is undefined, so the shared case must not reach the branch
    // above.
    hold_a = std::unique_lock<std::mutex>((a.fs ? a.fs : b.fs)->mu);
  }
  // Two stored slots are compared from their files. If either side is a copy, words or empty, both
  // are first turned into words in memory.
  if (a.what == side_slot::kind::stored && b.what == side_slot::kind::stored)
    return diff_slot(a.fs->file, b.fs->file, slot, options);
  // Declared out here because wa and wb point into them until diff_level_words returns.
  std::optional<level_words> room_a, room_b;
  const level_words* wa = words_of(a, slot, room_a);
  const level_words* wb = words_of(b, slot, room_b);
  return diff_level_words(slot, wa, wb, options);
}

// The set sorts the slots and drops repeats, so [7, 3, 7] gives 3, 7, and the results come in slot
// order whatever order the caller used. An empty iterable gives no slots, and so an empty diff.
std::vector<int> slots_of(const py::object& levels) {
  std::set<int> all;
  if (levels.is_none())
    for (int k = 0; k < max_levels; ++k) all.insert(k);
  else if (py::isinstance<py::int_>(levels) || py::hasattr(levels, "__index__"))
    all.insert(checked_slot(slot_of(levels)));
  else
    for (const py::handle& k : levels) all.insert(checked_slot(slot_of(k)));
  return {all.begin(), all.end()};
}

// The value of side a, then that of side b.
py::tuple pair(const std::uint32_t (&v)[2]) { return py::make_tuple(v[0], v[1]); }

py::dict record_dict(const std::vector<record_change>& record) {
  py::dict out;
  for (const record_change& f : record) {
    // The name and its hex form carry text; the other fields carry numbers.
    const bool text = f.field == record_field::name || f.field == record_field::name_hex;
    out[record_field_id(f.field)] = text ? py::make_tuple(py::str(f.text[0]), py::str(f.text[1])) : pair(f.value);
  }
  return out;
}

// The changes as they are, no copy: an array of records x, y (int32), old,
// new (uint16) over the library's own list, which the array keeps.
py::dtype change_dtype() {
  // The formats below are written by hand and must match the types of cell_change, since numpy
  // reads its memory directly. Offsets and item size come from the compiler, so padding is
  // accounted for.
  static_assert(sizeof(cell_change::x) == 4 && sizeof(cell_change::y) == 4);
  py::dict fields;
  fields["names"] = py::make_tuple("x", "y", "old", "new");
  fields["formats"] = py::make_tuple("=i4", "=i4", "=u2", "=u2");
  fields["offsets"] = py::make_tuple(offsetof(cell_change, x), offsetof(cell_change, y),
                                     offsetof(cell_change, old_word), offsetof(cell_change, new_word));
  fields["itemsize"] = sizeof(cell_change);
  return py::dtype::from_args(fields);
}

py::array changes_array(std::vector<cell_change>&& changes, const py::dtype& dtype) {
  // Cells may differ while no change is listed, as with max_changes = 0. The caller then still
  // gets an array of the same dtype, with length 0.
  if (changes.empty()) return py::array(dtype, std::vector<py::ssize_t>{0}, std::vector<py::ssize_t>{});
  // The list moves to the heap, where the capsule owns it. Passed as the array's base, the capsule
  // stops numpy from copying and deletes the list once the last array using it is gone.
  auto* owned = new std::vector<cell_change>(std::move(changes));
  py::capsule base(owned, [](void* p) { delete static_cast<std::vector<cell_change>*>(p); });
  return py::array(dtype, {static_cast<py::ssize_t>(owned->size())}, {}, owned->data(), base);
}

// Takes pd by mutable reference because its list of changes is moved out; pd must not be asked for
// them again.
py::dict plane_dict(plane_diff& pd, const py::dtype& dtype) {
  py::dict out;
  // A plane that differs only by a problem or in its stored form gets neither of these keys.
  if (pd.cells != 0) {
    out["cells"] = pd.cells;
    out["changes"] = changes_array(std::move(pd.changes), dtype);
  }
  if (pd.problem[0].any() || pd.problem[1].any()) {
    py::dict problem;
    for (int side = 0; side < 2; ++side)
      if (pd.problem[side].any()) problem[side == 0 ? "A" : "B"] = plane_fault_words(pd.problem[side]);
    out["problem"] = problem;
  }
  // bytes_differ has no pair of values to show, so its presence is given as True. Both branches
  // are made py::object to give the conditional one type.
  for (const stored_change& f : pd.stored)
    out[stored_field_id(f.field)] =
        f.field == stored_field::bytes_differ ? py::object(py::bool_(true)) : py::object(pair(f.value));
  return out;
}

py::dict slot_dict(slot_diff& d, const py::dtype& dtype) {
  py::dict out;
  out["slot"] = d.slot;
  // A level on one side only has nothing to be compared with, so its dict ends with only_in.
  if (d.presence != slot_presence::both) {
    out["only_in"] = d.presence == slot_presence::only_in_a ? "A" : "B";
    return out;
  }
  if (!d.record.empty()) out["record"] = record_dict(d.record);
  py::dict planes;
  // Planes that do not differ are left out, and the planes key itself is left out when none does.
  for (int p = 0; p < num_planes; ++p)
    if (d.planes[p].differs()) planes[py::str(std::string(1, plane_letter(p)))] = plane_dict(d.planes[p], dtype);
  if (!planes.empty()) out["planes"] = planes;
  return out;
}

py::list diff(const py::object& a, const py::object& b, const py::object& levels, const py::object& max_changes,
              bool stored) {
  level_diff_options options;
  options.stored = stored;
  if (!max_changes.is_none()) {
    // Read as a signed number so that -1 is refused with its own value in the message. None skips
    // this and leaves the library's default limit.
    const long long n = max_changes.cast<long long>();
    if (n < 0) throw py::value_error("max_changes takes 0 or more, not " + std::to_string(n));
    options.max_changes = static_cast<std::size_t>(n);
  }
  // The limit and the slots are checked before either side is opened, so a bad argument costs no
  // file access.
  const std::vector<int> slots = slots_of(levels);
  const side sa = side_of(a);
  const side sb = side_of(b);
  std::vector<slot_diff> found;
  {
    // Other Python threads run during the comparison, so nothing in this block may touch a Python
    // object. That is why the sides hold plain words and the results are gathered in found, to
    // become dicts once the GIL is back.
    py::gil_scoped_release nogil;
    for (int slot : slots) {
      slot_diff d = diff_one(sa[slot], sb[slot], slot, options);
      if (d.differs()) found.push_back(std::move(d));
    }
  }
  // Made once and shared by the arrays of all planes and slots.
  const py::dtype dtype = change_dtype();
  py::list out;
  for (slot_diff& d : found) out.append(slot_dict(d, dtype));
  return out;
}

}  // namespace

void define_diff(py::module_& m) {
  m.def("diff", &diff, py::arg("a"), py::arg("b"), py::arg("levels") = py::none(),
        py::arg("max_changes") = py::none(), py::arg("stored") = false,
        "The slots that differ between a and b (each a path, a LevelFile, or an Edit as it stands, its changes "
        "not yet written included), as mvlmap diff reports them: a list, in slot order, of dicts with 'slot' "
        "and either 'only_in' ('A' or 'B') or 'record' (field: (a, b)) and 'planes' (letter: dict with "
        "'cells', the number that differ, and 'changes', an array of at most max_changes records x, y, "
        "old, new, row by row; 'problem' ('A'/'B': why that side cannot be read); with stored, 'start', 'length' "
        "as (a, b) and 'bytes_differ'). levels: a slot or slots (default all 100).");
}

}  // namespace mavpack_py
