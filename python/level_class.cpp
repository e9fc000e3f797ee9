// mavpack.Level: a used level of a file opened for reading.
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

// The getters work on the view's own copy of the record and on planes read on first use, so
// listing the levels of a file reads no plane.
void define_level(py::module_& m) {
  // Held by view_ptr because the plane getters pass the view on as one, and a slot of an edit may
  // share it as its source.
  py::class_<level_view, view_ptr> level(m, "Level", "A used level of a file opened by mavpack.open().");
  level
      .def_property_readonly(
          "slot", [](const level_view& l) { return l.slot; }, "The level's slot, 0..99.")
      .def_property_readonly(
          "name", [](const level_view& l) { return name_text(l.record); },
          "The name: its bytes up to the first NUL, as Latin-1 text.")
      .def_property_readonly(
          "compressed", [](const level_view& l) { return compressed_tuple(l.record); },
          "Three bools: whether plane W, S, I is stored compressed.");
  record_properties(level, [](const level_view& l) -> const MVLMAP& { return l.record; });
  for (const char* letter : {"W", "S", "I"}) {
    const int p = plane_named(letter);
    // The first plane asked for reads all three and keeps them, so later calls return the same
    // array. A fault is kept as well, and raises each time its own plane is asked for.
    level.def_property_readonly(
        letter, [p](const view_ptr& l) { return level_view::plane(l, p); },
        (std::string("Plane ") + letter +
         " as a read-only uint16 array of shape (128, 128); [y, x] is the word of cell (x, y). Raises "
         "LevelFileError when the plane cannot be read or expanded.")
            .c_str());
  }
  level.def_property_readonly(
      "planes",
      [](const view_ptr& l) {
        // Only the first call can read the file; the other two find the planes kept.
        return stacked({level_view::plane(l, 0), level_view::plane(l, 1), level_view::plane(l, 2)});
      },
      "The three planes W, S, I as one read-only uint16 array of shape (3, 128, 128) (a copy of them).");
  define_looks(level, "Level");
}

}  // namespace mavpack_py
