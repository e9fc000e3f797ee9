// mavpack.EditLevel: a level of an edit, as its slot holds it now.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <string>

#include "classes.hpp"
#include "levels.hpp"
#include "looks.hpp"
#include "support.hpp"

using namespace mavpack;

namespace mavpack_py {

namespace {

// The slot is looked up on each call, so a level whose slot was emptied since raises instead of
// showing old data. The reference points into the edit's slot and should be used at once, not kept
// across a change.
const MVLMAP& edit_record(const edit_level& l) { return l.owner->used_slot(l.slot).record; }

// For a slot still in stored form this goes through the source view, which reads the file once and
// keeps the arrays. After a plane was set, the slot has its own arrays.
py::object edit_plane(const edit_level& l, int p) { return l.owner->planes(l.slot)[p]; }

py::tuple edit_compressed(const edit_level& l) {
  slot_state& s = l.owner->used_slot(l.slot);
  // While the slot is stored, the source's record tells how its planes are stored, and the save
  // keeps them so. Once a plane has been replaced the source is gone, and storage says how each
  // plane will be written.
  if (s.what == slot_state::kind::stored) return compressed_tuple(s.source->record);
  return py::make_tuple(s.storage[0] == plane_storage::compressed, s.storage[1] == plane_storage::compressed,
                        s.storage[2] == plane_storage::compressed);
}

}  // namespace

void define_edit_level(py::module_& m) {
  py::class_<edit_level> elevel(m, "EditLevel",
                                "A level of an edit: what its slot holds now. Setting W, S, I or name changes it "
                                "in the edit; the file is written when the edit's with-block ends cleanly.");
  elevel
      .def_property_readonly(
          "slot", [](const edit_level& l) { return l.slot; }, "The level's slot, 0..99.")
      .def_property(
          "name", [](const edit_level& l) { return name_text(edit_record(l)); },
          [](const edit_level& l, const py::object& v) { l.owner->set_name(l.slot, v); },
          "The name: its bytes up to the first NUL, as Latin-1 text. Set it to str (Latin-1 text) or bytes, at "
          "most 24 bytes, no NUL; a str with a character beyond U+00FF and anything else raise ValueError or "
          "TypeError.")
      .def_property_readonly("compressed", &edit_compressed,
                             "Three bools: whether plane W, S, I is stored compressed (now and when saved).");
  // The return type is spelled out because a lambda would otherwise return a copy of the record.
  record_properties(elevel, [](const edit_level& l) -> const MVLMAP& { return edit_record(l); });
  for (const char* letter : {"W", "S", "I"}) {
    // Captured by value below, since the getters and setters outlive the loop.
    const int p = plane_named(letter);
    elevel.def_property(
        letter, [p](const edit_level& l) { return edit_plane(l, p); },
        [p](const edit_level& l, const py::object& v) { l.owner->set_plane(l.slot, p, v); },
        (std::string("Plane ") + letter +
         " as a read-only uint16 array of shape (128, 128). Set it to any (128, 128) array of integers "
         "0..65535 (copied); another shape or values out of range raise ValueError, other types TypeError.")
            .c_str());
  }
  // Being a copy, an array taken here does not follow planes set later.
  elevel.def_property_readonly(
      "planes", [](const edit_level& l) { return stacked(l.owner->planes(l.slot)); },
      "The three planes as one read-only uint16 array of shape (3, 128, 128) (a copy of them).");
  define_looks(elevel, "EditLevel");
}

}  // namespace mavpack_py
