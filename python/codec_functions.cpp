// mavpack.expand() and mavpack.compress(): the codec on one plane.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include "classes.hpp"
#include "support.hpp"

using namespace mavpack;

namespace mavpack_py {

void define_codec(py::module_& m) {
  m.def("expand", &expand, py::arg("data"), py::arg("tag"),
        "Expands an RLEW stream (any bytes-like object) with tag into a read-only (128, 128) uint16 array. "
        "ValueError when it does not expand to exactly 128 x 128 words.");
  m.def("compress", &compress, py::arg("array"), py::arg("tag"),
        "Compresses a (128, 128) array of words with tag: the RLEW stream as bytes, or None when it would not be "
        "shorter than 32,768 bytes.");
}

}  // namespace mavpack_py
