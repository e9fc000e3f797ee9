// mavpack.expand() and mavpack.compress(): the codec on one plane.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <bit>
#include <cstdio>
#include <string>
#include <vector>

#include "classes.hpp"
#include "mavpack/rle.hpp"
#include "support.hpp"

using namespace mavpack;

namespace mavpack_py {

namespace {

// A contiguous bytes-like object's bytes, without a copy, for as long as it lives.
class byte_view {
 public:
  // PyBUF_SIMPLE asks for one contiguous run of bytes. On failure Python's own exception is passed
  // on, and since a throwing constructor skips the destructor, only a view that was obtained is
  // released.
  explicit byte_view(const py::handle& obj) {
    if (PyObject_GetBuffer(obj.ptr(), &view_, PyBUF_SIMPLE) != 0) throw py::error_already_set();
  }
  ~byte_view() { PyBuffer_Release(&view_); }
  // A copy would release the same Py_buffer a second time in its destructor.
  byte_view(const byte_view&) = delete;
  byte_view& operator=(const byte_view&) = delete;
  const std::uint8_t* data() const { return static_cast<const std::uint8_t*>(view_.buf); }
  std::size_t size() const { return static_cast<std::size_t>(view_.len); }

 private:
  Py_buffer view_{};
};

py::array expand(const py::handle& data, long long tag) {
  const std::uint16_t t = checked_tag(tag);
  byte_view in(data);
  // The codec takes the length as 16 bits, so this must come before the casts below: 65536 would
  // turn into 0.
  if (in.size() > 0xFFFF)
    throw py::value_error("an RLEW stream of a plane is at most 65535 bytes, not " + std::to_string(in.size()));
  std::vector<std::uint16_t> words(plane_words);
  bool ok = false;
  {
    // No Python object may be touched in this block, so a failure is only noted in ok and raised
    // once the GIL is held again.
    py::gil_scoped_release nogil;
    // The stream's words are little-endian, so here the codec can write straight into the array's
    // storage; elsewhere the bytes are assembled into words afterwards.
    if constexpr (std::endian::native == std::endian::little) {
      ok = RLEW_ExpandOnePass(in.data(), reinterpret_cast<std::uint8_t*>(words.data()),
                              static_cast<std::uint16_t>(in.size()), raw_plane_size, t);
    } else {
      std::vector<std::uint8_t> bytes(raw_plane_size);
      ok = RLEW_ExpandOnePass(in.data(), bytes.data(), static_cast<std::uint16_t>(in.size()), raw_plane_size, t);
      if (ok) words = plane_words_of(bytes.data());
    }
  }
  if (!ok) {
    // Four hex digits and the terminating NUL take 5 of the 8 chars, as t has 16 bits.
    char hex[8];
    std::snprintf(hex, sizeof hex, "%04X", t);
    throw py::value_error(std::string("the stream does not expand to 128 x 128 words with tag 0x") + hex);
  }
  return plane_array(std::move(words));
}

py::object compress(const py::handle& array, long long tag) {
  const std::uint16_t t = checked_tag(tag);
  // The plane is copied out while the GIL is still held, so the codec below works on C++ memory
  // alone.
  const std::vector<std::uint8_t> raw = plane_bytes(checked_plane(array, "plane"));
  std::vector<std::uint8_t> out(raw_plane_size);
  std::uint16_t length = 0;
  bool ok = false;
  {
    py::gil_scoped_release nogil;
    ok = RLEW_Compress(raw.data(), out.data(), raw_plane_size, t, &length);
  }
  // Not an error: the caller gets None and can keep the plane raw.
  if (!ok) return py::none();
  return bytes_of(out.data(), length);
}

}  // namespace

void define_codec(py::module_& m) {
  m.def("expand", &expand, py::arg("data"), py::arg("tag"),
        "Expands an RLEW stream (any bytes-like object) with tag into a read-only (128, 128) uint16 array. "
        "ValueError when it does not expand to exactly 128 x 128 words.");
  m.def("compress", &compress, py::arg("array"), py::arg("tag"),
        "Compresses a (128, 128) array of words with tag: the RLEW stream as bytes, or None when it would not be "
        "shorter than 32,768 bytes.");
}

}  // namespace mavpack_py
