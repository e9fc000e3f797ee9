// What a level is as data and how it looks, the same for a Level and an
// EditLevel: its words as an array, equality as the library's comparison
// sees it, its picture as the library draws it, and its text forms.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <string>

#include "mavpack/level_diff.hpp"
#include "mavpack/level_file.hpp"
#include "mavpack/mvlfiles.hpp"
#include "mavpack/picture.hpp"

namespace mavpack_py {

namespace py = pybind11;

// A level's record and its planes as they stand; a plane that cannot be
// read is not ok and keeps its fault.
using level_data = mavpack::level_words;

// Of a Level or an EditLevel; false for anything else.
bool data_of(const py::handle& level, level_data* out);

// The parts of a picture as a caller gives them: "WSI" or "W,S,I" (any
// case), and a palette file's path or a mapping of word to "#RRGGBB" or to
// ("#RRGGBB", label). ValueError or TypeError saying what is wrong.
mavpack::plane_set planes_named(const std::string& letters);
mavpack::palette palette_of(const py::handle& given);

// The level drawn as mavpack::level_picture draws it, and its PNG form;
// both let the GIL go while they work.
mavpack::picture drawn(const level_data& d, const mavpack::plane_set& planes, const mavpack::palette& pal,
                       int scale);
py::bytes png_of(const mavpack::picture& pic);

py::object level_array(const py::handle& self, const py::object& dtype, const py::object& copy);
py::object levels_equal(const py::handle& self, const py::handle& other);
py::array level_picture_array(const py::handle& self, int scale, const std::string& planes,
                              const py::object& palette);
py::bytes level_png(const py::handle& self);
// Why each plane that cannot be read is so: "S: extends past EOF; I: ...".
std::string problems_text(const level_data& d);
// "<mavpack.Level 3 'Name' rlew_tag=0xABCD W=compressed S=raw I=compressed>",
// then " problems: S: extends past EOF" before the ">" when there are any.
std::string level_repr(const py::handle& self, const char* kind);
// A table of the used levels with a picture of each at scale 1.
std::string levels_html(const py::handle& file);

template <class Cls>
void define_looks(Cls& cls, const char* kind) {
  cls.def("__array__", &level_array, py::arg("dtype") = py::none(), py::arg("copy") = py::none(),
          "The planes W, S, I as a (3, 128, 128) array, uint16 unless dtype says otherwise; a new array each "
          "time, so copy=False raises ValueError. LevelFileError when a plane cannot be read.")
      .def("__eq__", &levels_equal, py::arg("other"), py::is_operator(),
           "Whether two levels (Level or EditLevel, of any slot) have no difference as the level files' "
           "comparison sees it: the same name, tag as recorded, specials and words; how they are stored, their "
           "check value and slot make none. A plane that cannot be read is a difference. Levels are unhashable.")
      .def("picture", &level_picture_array, py::arg("scale") = 4, py::arg("planes") = "WSI",
           py::arg("palette") = py::none(),
           "The level drawn as an RGB picture, a uint8 array of shape (128 * scale, 128 * scale, 3), pixel for "
           "pixel as mvlmap render draws it. scale 1 to 32; planes as letters, \"WSI\" or \"W,S,I\"; palette "
           "None (the built-in colours), a palette file's path, or a mapping of word to \"#RRGGBB\" or to "
           "(\"#RRGGBB\", label). A plane that cannot be read is drawn hatched.")
      .def("_repr_png_", &level_png, "The PNG of picture() at scale 4, for notebooks.")
      .def("__repr__", [kind](const py::handle& self) { return level_repr(self, kind); });
}

}  // namespace mavpack_py
