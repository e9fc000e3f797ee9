// mavpack.Edit and mavpack.edit(): a level file locked for an edit, written
// when its with-block ends cleanly.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <memory>
#include <string>
#include <vector>

#include "classes.hpp"
#include "levels.hpp"
#include "support.hpp"

using namespace mavpack;

namespace mavpack_py {

namespace {

using edit_class = py::class_<edit_file, std::shared_ptr<edit_file>>;

// The list fixes which slots were used at the time of the call, not what they hold. Each EditLevel
// is only the edit and a slot number, and looks its slot up again whenever it is asked for
// something.
std::vector<edit_level> levels_now(const std::shared_ptr<edit_file>& f) {
  std::vector<edit_level> out;
  for (int s : f->used_levels()) out.push_back({f, s});
  return out;
}

// edit[slot] = level: a level read from a file, or a level of an edit.
void assign_level(edit_file& f, const py::handle& at, const py::object& value) {
  const int slot = slot_of(at);
  if (py::isinstance<level_view>(value)) {
    const view_ptr v = value.cast<view_ptr>();
    // No plane is read here. The slot refers to the view, which keeps its file alive, and the save
    // can then copy the planes in their stored form. The record is a copy of its own, so a later
    // rename in the edit leaves the source Level as it was.
    slot_state s;
    s.what = slot_state::kind::stored;
    s.record = v->record;
    s.source = v;
    f.assign(slot, s);
  } else if (py::isinstance<edit_level>(value)) {
    const edit_level& l = value.cast<const edit_level&>();
    // used_slot raises if the source level has been emptied or its edit has ended. The state is
    // copied, so changing the source level afterwards does not change this slot.
    f.assign(slot, l.owner->used_slot(l.slot));
  } else {
    throw py::type_error("a slot takes a Level or an EditLevel");
  }
}

// The end of the with-block: written unless it raised, the lock released.
bool exit_edit(edit_file& f, const py::object& type) {
  // A type other than None means that the block raised, so the edit is dropped unwritten. An edit
  // that has already ended must not reach save, which would raise for it. Returning False lets the
  // block's own exception go on.
  if (!type.is_none() || f.closed()) {
    f.close();
    return false;
  }
  // A save that succeeds closes the edit itself. One that throws does not, so it is closed here
  // before the exception goes on; otherwise the edit would keep its hold on the locked file.
  try {
    f.save();
  } catch (...) {
    f.close();
    throw;
  }
  return false;
}

// The slots as a mapping of levels.
void define_edit_slots(edit_class& edit) {
  auto edit_level_at = [](const std::shared_ptr<edit_file>& f, const py::handle& slot) {
    const int s = slot_of(slot);
    // Called for its checks alone: it raises when the edit has ended, the slot is out of range or
    // the slot is empty.
    f->used_slot(s);
    return edit_level{f, s};
  };
  edit.def_property_readonly(
          "levels",
          [](const std::shared_ptr<edit_file>& f) {
            // Closing empties all the slots, so without this check an edit that has ended would
            // look like a file without levels.
            f->check_open();
            return levels_now(f);
          },
          "The used levels as the edit stands, in slot order (a list of EditLevel).")
      .def("__getitem__", edit_level_at, py::arg("slot"),
           "The level in slot (0..99); KeyError when the slot is empty, IndexError outside 0..99, TypeError for "
           "what is no integer.")
      .def("__setitem__", &assign_level, py::arg("slot"), py::arg("level"),
           "Copies a level into slot, replacing what it holds: its record and its planes as they stand now.")
      .def(
          "__delitem__", [](edit_file& f, const py::handle& slot) { f.clear(slot_of(slot)); }, py::arg("slot"),
          "Empties a used slot; KeyError when it is empty.")
      .def(
          "__contains__",
          [](const edit_file& f, const py::handle& slot) {
            int s = 0;
            // The range test must come first, since s indexes the slots only when it succeeded.
            // Once the edit has ended its slots are empty, and the answer is False.
            return slot_in_range(slot, &s) && f.slots()[s].what != slot_state::kind::empty;
          },
          py::arg("slot"), "Whether slot holds a level in the edit; False for any integer outside 0..99.")
      .def(
          "__iter__", [](const std::shared_ptr<edit_file>& f) { return py::iter(py::cast(levels_now(f))); },
          "The used levels, in slot order.")
      .def(
          "__len__",
          [](const edit_file& f) {
            // Without this an ended edit would report 0 levels instead of raising.
            f.check_open();
            return f.used_levels().size();
          },
          "The number of used levels as the edit stands; ValueError once it has ended.");
}

}  // namespace

void define_edit(py::module_& m) {
  // Held by shared_ptr because each EditLevel shares ownership of its edit: a level kept after the
  // block still has an owner to ask, which then says that the edit is closed.
  edit_class edit(
      m, "Edit",
      "A level file locked for editing by mavpack.edit(). Written when its with-block ends without an exception "
      "(each plane stored as it was, untouched levels and trailing data byte for byte, the old file kept as the "
      "backup says); nothing is written when the block raises or the edit changes nothing.");
  file_properties(edit);
  define_edit_slots(edit);
  edit.def(
          "new_level",
          [](edit_file& f, const py::handle& slot, const py::handle& name, std::uint32_t tag,
             std::uint32_t specials, std::uint32_t crc) { f.new_level(slot_of(slot), name, tag, specials, crc); },
          py::arg("slot"), py::kw_only(), py::arg("name"), py::arg("rlew_tag"), py::arg("specials") = 0,
          py::arg("crc") = 0,
          "Fills an empty slot with a level of three planes of word 0, stored compressed with rlew_tag (recorded "
          "as 0xBEEF when it is below 0x500). ValueError when the slot is used.")
      .def_property_readonly("closed", &edit_file::closed, "Whether the edit has ended.")
      .def("__enter__", [](py::object self) { return self; })
      .def(
          "__exit__",
          [](edit_file& f, const py::object& type, const py::object&, const py::object&) {
            // The exception's type alone decides between writing and dropping; its value and
            // traceback are not used.
            return exit_edit(f, type);
          },
          "Writes the edit when the block ended without an exception, then releases the lock.")
      .def("__repr__", [](const edit_file& f) {
        return "<mavpack.Edit " + py::repr(path_text(f.path())).cast<std::string>() + ">";
      });

  m.def(
      "edit",
      [](const py::object& path, const std::string& backup) {
        // The file is locked by this call, not on entering the with-block, where __enter__ only
        // returns the edit. Both arguments are worked out before the constructor runs, so an
        // unknown backup name raises before any lock is taken.
        return std::make_shared<edit_file>(path_of(path), backup_named(backup));
      },
      py::arg("path"), py::arg("backup") = "simple",
      "Opens a level file for editing, to be used as `with mavpack.edit(path) as f:`. Takes the file's lock "
      "(LevelFileError when another run holds it) and refuses a file that fails the strict checks. backup is "
      "a GNU backup control: none (off), numbered (t), existing (nil) or simple (never, the default).");
}

}  // namespace mavpack_py
