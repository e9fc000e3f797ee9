// mavpack.Trailing: the trailing data of a file read or edited, read from
// the file only as far as it is asked for, so that a hostile file's 4 GiB
// cost nothing until they are asked for.
#include <pybind11/pybind11.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "classes.hpp"
#include "levels.hpp"
#include "support.hpp"

using namespace mavpack;

namespace mavpack_py {

namespace {

// What one read holds at most while a comparison or a stepped slice goes
// through the data.
constexpr std::uint64_t chunk_size = std::uint64_t{1} << 20;

using trailing_ptr = std::shared_ptr<trailing_view>;

// The bytes start out uninitialised, so a caller must fill all n of them before the object reaches
// Python code.
py::bytes new_bytes(std::uint64_t n) {
  PyObject* b = PyBytes_FromStringAndSize(nullptr, static_cast<py::ssize_t>(n));
  if (b == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::bytes>(b);
}

// Reads straight into the new object's storage. No other code holds the object yet, so writing to
// it is sound even while the read lets the GIL go; if the read throws, it is dropped half filled.
py::bytes read_bytes(const trailing_view& t, std::uint64_t from, std::uint64_t n) {
  py::bytes out = new_bytes(n);
  t.read(from, n, PyBytes_AS_STRING(out.ptr()));
  return out;
}

// The bytes of a slice with a step: read a chunk of their span at a time.
py::bytes stepped(const trailing_view& t, py::ssize_t start, py::ssize_t step, py::ssize_t count) {
  py::bytes out = new_bytes(static_cast<std::uint64_t>(count));
  char* to = PyBytes_AS_STRING(out.ptr());
  // count is at least 1 here, as item() answers empty slices itself. With start 9, step -3 and
  // count 4, last is 0, so the span read is 0 up to, but not including, 10.
  const py::ssize_t last = start + (count - 1) * step;
  const auto lo = static_cast<std::uint64_t>(std::min(start, last));
  const auto hi = static_cast<std::uint64_t>(std::max(start, last)) + 1;
  std::string chunk;
  for (std::uint64_t at = lo; at < hi; at += chunk_size) {
    const std::uint64_t n = std::min(chunk_size, hi - at);
    chunk.resize(n);
    t.read(at, n, chunk.data());
    // Each index is tested against the chunk in hand and lands at its own place in the result, so
    // a negative step needs no reversing.
    for (py::ssize_t i = 0; i < count; ++i) {
      const auto pos = static_cast<std::uint64_t>(start + i * step);
      if (pos >= at && pos < at + n) to[i] = chunk[pos - at];
    }
  }
  return out;
}

py::object item(const trailing_view& t, const py::handle& key) {
  if (py::isinstance<py::slice>(key)) {
    py::ssize_t start = 0, stop = 0, step = 0;
    if (PySlice_Unpack(key.ptr(), &start, &stop, &step) != 0) throw py::error_already_set();
    // Clips both ends to the data and resolves negative ones: with length 10, t[-3:100] becomes
    // start 7, stop 10, count 3.
    const py::ssize_t count = PySlice_AdjustIndices(static_cast<py::ssize_t>(t.length), &start, &stop, step);
    if (count == 0) return py::bytes();
    if (step == 1) return read_bytes(t, static_cast<std::uint64_t>(start), static_cast<std::uint64_t>(count));
    return stepped(t, start, step, count);
  }
  const py::object index = py::reinterpret_steal<py::object>(PyNumber_Index(key.ptr()));
  if (!index) throw py::error_already_set();
  py::ssize_t i = PyLong_AsSsize_t(index.ptr());
  // -1 is also a valid index, so only a pending error marks an integer too large for ssize_t; that
  // becomes an IndexError like any other index out of range.
  if (i == -1 && PyErr_Occurred()) {
    PyErr_Clear();
    throw py::index_error("index out of range");
  }
  // With length 10, -1 becomes 9, while -11 becomes -1 and is refused below.
  if (i < 0) i += static_cast<py::ssize_t>(t.length);
  if (i < 0 || static_cast<std::uint64_t>(i) >= t.length) throw py::index_error("index out of range");
  char c = 0;
  t.read(static_cast<std::uint64_t>(i), 1, &c);
  // Through unsigned char, so that a byte 0xFF gives 255 and not a negative number.
  return py::int_(static_cast<unsigned char>(c));
}

// Equal to bytes-like data or to trailing data of the same bytes, compared
// a chunk at a time; NotImplemented for anything else.
py::object equal(const trailing_view& t, const py::handle& other) {
  std::string mine;
  // Stops at the first chunk that differs, and is true without a read when n is 0. It does not
  // compare lengths: both callers do that first.
  auto same_from = [&](std::uint64_t n, const auto& theirs) {
    for (std::uint64_t at = 0; at < n; at += chunk_size) {
      const std::uint64_t k = std::min(chunk_size, n - at);
      mine.resize(k);
      t.read(at, k, mine.data());
      if (!theirs(at, k, mine.data())) return false;
    }
    return true;
  };
  if (py::isinstance<trailing_view>(other)) {
    const trailing_view& o = other.cast<const trailing_view&>();
    if (o.length != t.length) return py::bool_(false);
    std::string chunk;
    // Each read takes and drops its file's lock before the next one starts, so two views of one
    // file, or a view and itself, can be compared without deadlock.
    return py::bool_(same_from(t.length, [&](std::uint64_t at, std::uint64_t k, const char* data) {
      chunk.resize(k);
      o.read(at, k, chunk.data());
      return std::memcmp(chunk.data(), data, k) == 0;
    }));
  }
  Py_buffer view;
  if (PyObject_GetBuffer(other.ptr(), &view, PyBUF_SIMPLE) != 0) {
    PyErr_Clear();
    // Lets Python try the other operand's comparison before it settles on unequal.
    return py::reinterpret_borrow<py::object>(Py_NotImplemented);
  }
  // Releases the buffer on every way out, also when a read throws, and keeps the other object's
  // memory in place while reads let the GIL go.
  const std::unique_ptr<Py_buffer, void (*)(Py_buffer*)> held(&view, PyBuffer_Release);
  const auto n = static_cast<std::uint64_t>(view.len);
  if (n != t.length) return py::bool_(false);
  const char* theirs = static_cast<const char*>(view.buf);
  return py::bool_(same_from(n, [&](std::uint64_t at, std::uint64_t k, const char* data) {
    return std::memcmp(theirs + at, data, k) == 0;
  }));
}

// The buffer protocol: all of the bytes, read when the first buffer is
// asked for and let go when the last is released.
int get_buffer(PyObject* self, Py_buffer* view, int flags) {
  // Python calls this from C, so no C++ exception may leave it; each becomes a Python error and a
  // return of -1.
  try {
    trailing_view& t = py::handle(self).cast<trailing_view&>();
    if (!t.whole) {
      // The read lets the GIL go: another thread may have read them meanwhile.
      py::bytes all = read_bytes(t, 0, t.length);
      // Bytes already stored must stay, since buffers handed out meanwhile point into them.
      if (!t.whole) t.whole = std::move(all);
    }
    // The 1 marks the buffer read-only, so a request for a writable one fails here. On success the
    // view holds a reference to self, which keeps the bytes' owner alive.
    if (PyBuffer_FillInfo(view, self, PyBytes_AS_STRING(t.whole.ptr()), static_cast<py::ssize_t>(t.length), 1,
                          flags) == 0) {
      ++t.exports;
      return 0;
    }
    // No release will follow a failed request, so bytes that no buffer uses are let go here.
    if (t.exports == 0) t.whole = py::object();
  } catch (py::error_already_set& e) {
    e.restore();
  } catch (const std::exception& e) {
    PyErr_SetString(PyExc_BufferError, e.what());
  }
  view->obj = nullptr;  // no buffer
  return -1;
}

void release_buffer(PyObject* self, Py_buffer*) {
  trailing_view& t = py::handle(self).cast<trailing_view&>();
  if (--t.exports == 0) t.whole = py::object();
}

}  // namespace

std::shared_ptr<file_state> trailing_view::source() const {
  if (edit) return edit->reader();
  check_opener(fs->file, opened_as::reading);
  return fs;
}

void trailing_view::read(std::uint64_t from, std::uint64_t n, char* out) const {
  // Taken while the GIL is still held, as the checks may raise Python errors; the shared pointer
  // then keeps the file state alive during the read.
  const std::shared_ptr<file_state> held = source();
  int err = 0;
  bool ok = false;
  {
    // The GIL goes before the lock is waited for and comes back after the lock is dropped, so no
    // thread here waits for one while holding the other.
    py::gil_scoped_release nogil;
    std::lock_guard<std::mutex> hold(held->mu);
    ok = held->file.read_trailing(from, n, out, &err);
  }
  // Raising needs the GIL, so the result is carried out of the block first. An err of 0 means that
  // no system call failed but the data ended early.
  if (!ok)
    raise_level_error(path,
                      error_text{path + ": trailing data cannot be read" +
                                     (err != 0 ? std::string(": ") + std::strerror(err) : ": the file ended"),
                                 err});
}

trailing_ptr trailing_of(const std::shared_ptr<read_file>& f) {
  auto t = std::make_shared<trailing_view>();
  t->fs = f->reader();
  t->path = f->path();
  t->length = t->fs->file.trailing().length;
  return t;
}

trailing_ptr trailing_of(const std::shared_ptr<edit_file>& f) {
  auto t = std::make_shared<trailing_view>();
  // Keeps the edit rather than its reader, so that source() asks the edit anew at each read; the
  // length is fixed now.
  t->edit = f;
  t->path = f->path();
  t->length = f->reader()->file.trailing().length;
  return t;
}

void define_trailing(py::module_& m) {
  py::class_<trailing_view, trailing_ptr> cls(
      m, "Trailing",
      "The trailing data of a file, read from the file that was opened only as far as it is asked for: "
      "len() reads nothing, t[i] one byte (int), t[a:b] those bytes; bytes(t), a memoryview or a comparison "
      "with bytes read all of it. Read-only; LevelFileError when it cannot be read, ValueError once its edit "
      "has ended.");
  cls.def("__len__", [](const trailing_view& t) { return t.length; })
      .def("__getitem__", &item, py::arg("index"))
      .def("__bytes__", [](const trailing_view& t) { return read_bytes(t, 0, t.length); })
      .def("__eq__", &equal, py::is_operator())
      .def(
          "__ne__",
          [](const trailing_view& t, const py::handle& other) {
            py::object same = equal(t, other);
            // NotImplemented is no truth value to negate and must be passed on as it is.
            return same.is(py::reinterpret_borrow<py::object>(Py_NotImplemented)) ? same
                                                                                  : py::bool_(!same.cast<bool>());
          },
          py::is_operator())
      .def("__repr__", [](const trailing_view& t) {
        return "<mavpack.Trailing " + std::to_string(t.length) + " bytes of " +
               py::repr(path_text(t.path)).cast<std::string>() + ">";
      });
  // Equal objects must hash alike, and matching the hash of equal bytes would mean reading all the
  // data.
  cls.attr("__hash__") = py::none();
  // Installed by hand: a buffer whose read fails must raise, not return an
  // empty view.
  auto* type = reinterpret_cast<PyHeapTypeObject*>(cls.ptr());
  type->as_buffer.bf_getbuffer = &get_buffer;
  type->as_buffer.bf_releasebuffer = &release_buffer;
  type->ht_type.tp_as_buffer = &type->as_buffer;
}

}  // namespace mavpack_py
