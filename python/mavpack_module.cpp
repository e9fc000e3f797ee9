// The Python module: level files as numpy arrays over the library. It only
// converts types and raises exceptions; every rule it follows (checks,
// codec, storage of planes, lock, backup, replacement) is the library's.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <memory>
#include <string>
#include <vector>

#include "classes.hpp"
#include "support.hpp"

using namespace mavpack;

namespace py = pybind11;
using namespace mavpack_py;

namespace {

// LevelFileError: an OSError whose text is the message alone, also when
// filename is set.
void define_error(py::module_& m) {
  py::dict ns;
  ns["__name__"] = "mavpack";
  py::module_::import("builtins")
      .attr("exec")(R"(
class LevelFileError(OSError):
    """A level file could not be read or written. An OSError: filename is the
    level file, errno is set where a system call failed, and the message says
    what and where (file, level, plane)."""

    def __str__(self):
        return self.args[0] if len(self.args) == 1 else OSError.__str__(self)
)",
                    ns);
  level_file_error = ns["LevelFileError"].ptr();
  Py_INCREF(level_file_error);
  m.add_object("LevelFileError", py::handle(level_file_error));
}

}  // namespace

// The package mavpack's compiled part, mavpack._mavpack; the package
// re-exports its names.
PYBIND11_MODULE(_mavpack, m) {
  m.doc() =
      "Read and edit MAVORN level files as numpy arrays.\n\n"
      "open() reads a file; edit() changes one under its lock, writing it as the tools do (every\n"
      "compressed plane verified, the old file kept as a backup, nothing written when the block\n"
      "raises). expand() and compress() are the RLEW codec on one plane.";

  // pybind11 names the classes and functions after the scope's __module__
  // when it has one: they are mavpack.Level and so on, as the package
  // shows them, in reprs, docstrings and pickles alike.
  m.attr("__module__") = "mavpack";
  m.attr("__version__") = MAVPACK_VERSION;
  define_error(m);
  m.attr("MAX_LEVELS") = max_levels;
  m.attr("PLANES") = py::make_tuple("W", "S", "I");

  // In this order the signatures in the docstrings name the classes.
  define_trailing(m);
  define_level(m);
  define_level_file(m);
  define_edit_level(m);
  define_edit(m);
  define_codec(m);
  define_diff(m);
  py::delattr(m, "__module__");
}
