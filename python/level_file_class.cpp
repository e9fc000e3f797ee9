// mavpack.LevelFile and mavpack.open(): a level file opened for reading.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <memory>
#include <string>

#include "classes.hpp"
#include "levels.hpp"
#include "looks.hpp"
#include "support.hpp"

using namespace mavpack;

namespace mavpack_py {

void define_level_file(py::module_& m) {
  // Shared ownership lets the Python object and C++ code hold the same open file.
  py::class_<read_file, std::shared_ptr<read_file>> file(m, "LevelFile",
                                                         "A level file opened for reading by mavpack.open().");
  file_properties(file);
  // Iterating goes over a list built when the loop starts. Leaving a with-block does nothing to
  // the file: __exit__ returns False, so exceptions pass through, and levels taken from the file
  // can still be read after the block.
  file.def_property_readonly("levels", &read_file::levels, "The used levels, in slot order (a list of Level).")
      .def(
          "__getitem__", [](read_file& f, const py::handle& slot) { return f.level(slot_of(slot)); },
          py::arg("slot"),
          "The level in slot (0..99); KeyError when the slot is empty, IndexError outside 0..99, TypeError for "
          "what is no integer.")
      .def(
          "__contains__",
          [](const read_file& f, const py::handle& slot) {
            int s = 0;
            // The range test comes first because s is a valid slot only if it succeeded. An unused
            // slot gives False here, where indexing it raises KeyError.
            return slot_in_range(slot, &s) && level_used(f.file().level(s));
          },
          py::arg("slot"), "Whether slot holds a used level; False for any integer outside 0..99.")
      .def(
          "__iter__", [](read_file& f) { return py::iter(py::cast(f.levels())); },
          "The used levels, in slot order.")
      .def("__enter__", [](py::object self) { return self; })
      .def("__exit__", [](const py::object&, const py::args&) { return false; })
      .def(
          "__len__", [](const read_file& f) { return f.file().used_levels().size(); },
          "The number of used levels.")
      .def("__repr__",
           [](const read_file& f) {
             // Kept in a variable because it is both printed and used to choose the ending: 1
             // gives "1 level>", while 0 and 2 give "0 levels>" and "2 levels>".
             const std::size_t n = f.file().used_levels().size();
             return "<mavpack.LevelFile " + py::repr(path_text(f.path())).cast<std::string>() + " " +
                    std::to_string(f.file().size()) + " bytes, " + std::to_string(n) +
                    (n == 1 ? " level>" : " levels>");
           })
      .def("_repr_html_", &levels_html,
           "A table of the used levels (slot, name, tag, storage, problems) with a picture of each, for "
           "notebooks.");

  // Takes any object so that path_of decides what counts as a path, as it does for edit and diff.
  // Each call makes a new LevelFile, even for a path that is already open, so two of them share
  // neither levels nor plane arrays.
  m.def(
      "open", [](const py::object& path) { return std::make_shared<read_file>(path_of(path)); }, py::arg("path"),
      "Opens a level file for reading. Raises LevelFileError when it cannot be opened or is no level file; a "
      "damaged plane raises only when it is read.");
}

}  // namespace mavpack_py
