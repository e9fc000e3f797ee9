/*
 * Holds the conversions and checks that the module's classes share. In one direction the library's
 * events become lines of text, are joined by describe or failure_causes into an error_text, and
 * raise_level_error makes a LevelFileError of it. In the other, paths, planes, names, slots and
 * tags given by Python callers are checked and turned into C++ values, with a TypeError,
 * ValueError or IndexError before anything is handed on. What touches Python objects needs the
 * GIL, and level_file_error has to be set before the first error is raised.
 */
#include "support.hpp"

#include <cstdio>
#include <cstring>

#include "mavpack/level_file.hpp"
#include "mavpack/level_name.hpp"
#include "mavpack/rle.hpp"

using namespace mavpack;
using namespace fact_words;

namespace mavpack_py {

// Set once by define_error when the module is loaded, with a reference of its own that keeps the
// class alive; null until then.
PyObject* level_file_error = nullptr;

// "E1.MVL: level 3 plane S: extends past EOF", or the failed call with its path.
std::string where(const std::string& path, int slot, int plane) {
  std::string w = path + ": ";
  // A negative slot or plane is left out: slot 3 with plane -1 gives "E1.MVL: level 3: ", and both
  // at -1 give just "E1.MVL: ".
  if (slot >= 0) w += "level " + std::to_string(slot) + (plane >= 0 ? " " : ": ");
  if (plane >= 0) w += std::string("plane ") + plane_letter(plane) + ": ";
  return w;
}

namespace {

// One event's line, with "path: " before it unless it follows a message
// that names the file already, or its words begin with that file.
std::string event_line(const std::string& path, const event& e, bool with_path) {
  const std::string file = with_path ? path + ": " : "";
  if (e.kind == event_kind::call_failed) return file + event_words(e);
  // Adding the path here would name the same file twice in one line.
  if (words_begin_with_path(e.kind) && e.path == path) return event_words(e);
  // where() always begins with the path and ": ", so cutting size + 2 characters leaves the place
  // alone: for "E1.MVL" the first 8 go and "level 3 plane S: " stays.
  return file + where(path, e.slot, e.plane).substr(path.size() + 2) + event_words(e);
}

}  // namespace

// For text that follows a message which names the file already, so the lines come without the
// path; with no events the message stays empty.
error_text failure_causes(const std::string& path, const std::vector<event>& events) {
  error_text t;
  for (const event& e : events) {
    // Keeps the first error number that is not 0; later events add their text but do not replace
    // it.
    if (t.err == 0) t.err = e.err;
    if (!t.message.empty()) t.message += "; ";
    t.message += event_line(path, e, false);
  }
  return t;
}

error_text describe(const std::string& path, const std::vector<event>& events, const std::string& fallback) {
  error_text t;
  for (const event& e : events) {
    if (t.err == 0) t.err = e.err;  // a failed call's, or what a condition amounts to
    const std::string line = event_line(path, e, true);
    if (!t.message.empty()) t.message += "; ";
    t.message += line;
  }
  // With no event to tell of, the caller's fallback stands as it was given, without the path
  // added.
  if (t.message.empty()) t.message = fallback;
  return t;
}

std::string path_of(const py::handle& p) {
  // os.fsencode takes str, bytes and path objects and raises TypeError for others. Undecodable
  // bytes in a str survive it, and path_text turns them back the same way.
  const py::bytes b = py::module_::import("os").attr("fsencode")(p);
  std::string path = b.cast<std::string>();
  // As os refuses it: the system would take the path only up to the NUL.
  if (path.find('\0') != std::string::npos) throw py::value_error("embedded null byte");
  return path;
}

py::str path_text(const std::string& path) { return py::module_::import("os").attr("fsdecode")(py::bytes(path)); }

py::str message_text(const std::string& text) {
  // A path within the message may hold bytes that are not UTF-8; they are shown as escapes, 0xFF
  // as \xff, so that building the message does not itself fail on them.
  PyObject* s = PyUnicode_DecodeUTF8(text.data(), static_cast<py::ssize_t>(text.size()), "backslashreplace");
  if (s == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::str>(s);
}

void raise_level_error(const std::string& path, const error_text& t) {
  // Made with the message as its only argument, because __str__ of the class returns the message
  // alone just when args has length 1. Filename and errno are set as attributes afterwards for
  // that reason.
  py::object exc = py::reinterpret_borrow<py::object>(level_file_error)(message_text(t.message));
  exc.attr("filename") = path_text(path);
  // 0 means that no error number is known, and errno then stays None.
  if (t.err != 0) {
    exc.attr("errno") = t.err;
    exc.attr("strerror") = std::strerror(t.err);
  }
  // Sets the prepared object as Python's current error; error_already_set then takes it over and
  // carries it through the C++ frames.
  PyErr_SetObject(level_file_error, exc.ptr());
  throw py::error_already_set();
}

void raise_level_error(const std::string& path, const std::string& message) {
  raise_level_error(path, error_text{message, 0});
}

// Returns quietly in the process that opened the file. The second argument only chooses the
// wording, since an edit also has a lock to speak of.
void check_opener(const level_file& f, opened_as how) {
  if (f.opened_in_this_process()) return;
  raise_level_error(f.path(), how == opened_as::editing
                                  ? f.path() +
                                        ": this edit belongs to the process that opened the file and holds "
                                        "its lock, not to this one (a fork of it): open the file again here"
                                  : f.path() +
                                        ": this file belongs to the process that opened it, whose read "
                                        "position it shares, not to this one (a fork of it): open the file "
                                        "again here");
}

// A read-only uint16 array over words that the capsule owns: no copy.
py::array words_array(std::vector<std::uint16_t>&& words, std::vector<py::ssize_t> shape) {
  // The words move to the heap so that they outlive this call; the capsule, as the array's base,
  // deletes them once no array or view refers to them.
  auto* owned = new std::vector<std::uint16_t>(std::move(words));
  py::capsule base(owned, [](void* p) { delete static_cast<std::vector<std::uint16_t>*>(p); });
  // The shape must multiply out to the number of words, which is not checked here. Empty strides
  // mean row after row without gaps.
  py::array a(py::dtype::of<std::uint16_t>(), std::move(shape), {}, owned->data(), base);
  // pybind11 marks an array over foreign memory writable, so the flag is cleared by hand. Copies
  // of a slot's state share these arrays, and a write through one would change them all.
  py::detail::array_proxy(a.ptr())->flags &= ~py::detail::npy_api::NPY_ARRAY_WRITEABLE_;
  return a;
}

// Needs exactly map_side * map_side words, 128 * 128 = 16384.
py::array plane_array(std::vector<std::uint16_t>&& words) {
  return words_array(std::move(words), {map_side, map_side});
}

// The words of a plane as given by a caller: a (128, 128) array of integers
// 0..65535. Copied, so that later changes to the caller's array change
// nothing in the edit.
std::vector<std::uint16_t> checked_plane(const py::handle& value, const char* what) {
  const py::module_ np = py::module_::import("numpy");
  // Has to come before asarray, which drops the mask and would let the values beneath it pass as
  // words.
  if (py::isinstance(value, np.attr("ma").attr("MaskedArray")))
    throw py::type_error(std::string(what) +
                         ": a masked array has cells without words; give "
                         "array.filled(word) or the plain array (array.data)");
  py::array a = np.attr("asarray")(value);
  const char kind = a.dtype().kind();
  // Only signed and unsigned integers pass; floats and booleans are refused instead of being
  // converted.
  if (kind != 'i' && kind != 'u')
    throw py::type_error(std::string(what) + ": needs an array of integers, not of dtype " +
                         py::str(a.dtype()).cast<std::string>());
  // Comes before min and max, which raise an error of their own on an empty array.
  if (a.ndim() != 2 || a.shape(0) != map_side || a.shape(1) != map_side)
    throw py::value_error(std::string(what) + ": needs shape (128, 128), not " +
                          py::str(a.attr("shape")).cast<std::string>());
  // Compared as Python integers: the array may be of any integer type.
  const py::object lo = a.attr("min")(), hi = a.attr("max")();
  if (PyObject_RichCompareBool(lo.ptr(), py::int_(0).ptr(), Py_LT) == 1 ||
      PyObject_RichCompareBool(hi.ptr(), py::int_(0xFFFF).ptr(), Py_GT) == 1)
    throw py::value_error(std::string(what) + ": words must be 0..65535, the array holds " +
                          py::str(lo).cast<std::string>() + ".." + py::str(hi).cast<std::string>());
  // forcecast converts without looking at the range, so the test above must come first: 65536
  // would turn into 0 and -1 into 65535. c_style makes the words contiguous row by row, also for a
  // transposed or sliced array, as the copy below reads them in one run.
  auto words = py::array_t<std::uint16_t, py::array::c_style | py::array::forcecast>::ensure(a);
  return std::vector<std::uint16_t>(words.data(), words.data() + plane_words);
}

namespace {

// The library's rule on a str: its UTF-8 form, one Latin-1 byte a character.
std::array<char, name_size> name_from_str(const py::handle& value) {
  level_name_field f;
  py::ssize_t n = 0;
  // The text belongs to the str object and is not freed here. Its length is passed on, so a NUL
  // inside the name reaches the library's check instead of ending the text early.
  if (const char* utf8 = PyUnicode_AsUTF8AndSize(value.ptr(), &n)) {
    f = level_name_from_utf8(std::string_view(utf8, static_cast<std::size_t>(n)));
  } else {
    // A lone surrogate has no UTF-8 form, nor a Latin-1 one.
    PyErr_Clear();
    f.problem = name_text_refusal::not_latin1;
    // Looks for the first surrogate only so that the message can name the character; the refusal
    // is already decided.
    for (py::ssize_t i = 0; i < PyUnicode_GetLength(value.ptr()); ++i) {
      const Py_UCS4 c = PyUnicode_ReadChar(value.ptr(), i);
      if (c >= 0xD800 && c <= 0xDFFF) {
        f.character = c;
        break;
      }
    }
  }
  if (f.problem != name_text_refusal::none)
    throw py::value_error("level name " + py::repr(value).cast<std::string>() + " " + name_problem_words(f));
  return f.bytes;
}

}  // namespace

// A level name as given by a caller: str (Latin-1 text) or bytes, at most 24
// bytes and no NUL, since the name ends at the first one.
std::array<char, name_size> checked_name(const py::handle& value) {
  // A str is judged by the library's rule, while bytes are taken as they are and checked here for
  // length and NUL.
  if (py::isinstance<py::str>(value)) return name_from_str(value);
  std::string bytes;
  if (py::isinstance<py::bytes>(value) || py::isinstance<py::bytearray>(value)) {
    bytes = py::isinstance<py::bytes>(value)
                ? value.cast<std::string>()
                : std::string(PyByteArray_AsString(value.ptr()),
                              static_cast<std::size_t>(PyByteArray_Size(value.ptr())));
  } else {
    throw py::type_error("a level name is str or bytes, not " +
                         py::str(py::type::of(value).attr("__name__")).cast<std::string>());
  }
  // Exactly 24 bytes are allowed and fill the field with no NUL after them. This test also keeps
  // the memcpy below within the array.
  if (bytes.size() > name_size)
    throw py::value_error("a level name holds at most 24 bytes, not " + std::to_string(bytes.size()));
  if (bytes.find('\0') != std::string::npos) throw py::value_error("a level name holds no NUL byte");
  // Starts zeroed, so a shorter name is padded: 5 bytes are followed by 19 NULs.
  std::array<char, name_size> name{};
  std::memcpy(name.data(), bytes.data(), bytes.size());
  return name;
}

int slot_of(const py::handle& value) {
  int slot = -1;
  // A value that is no integer has thrown TypeError inside this call, so false means an integer
  // outside the range. Negative ones are among them: -1 does not count from the end.
  if (!slot_in_range(value, &slot)) {
    // Converted again as a Python integer, so that the message can show even a number too large
    // for any C++ type.
    const py::object i = py::reinterpret_steal<py::object>(PyNumber_Index(value.ptr()));
    throw py::index_error("level slot " + py::str(i).cast<std::string>() + " is outside 0..99");
  }
  return slot;
}

// Leaves *slot untouched when it returns false, so a caller must look at the result before using
// it.
bool slot_in_range(const py::handle& value, int* slot) {
  if (!PyIndex_Check(value.ptr()))
    throw py::type_error("a level slot is an int, not " +
                         py::str(py::type::of(value).attr("__name__")).cast<std::string>());
  const py::object i = py::reinterpret_steal<py::object>(PyNumber_Index(value.ptr()));
  // An object's own __index__ may raise; that error is passed on as it is.
  if (!i) throw py::error_already_set();
  int overflow = 0;
  // A number such as 10**30 does not fit: overflow is then nonzero and no Python error is set, so
  // it counts as out of range like 100 does.
  const long long v = PyLong_AsLongLongAndOverflow(i.ptr(), &overflow);
  if (overflow != 0 || v < 0 || v >= max_levels) return false;
  *slot = static_cast<int>(v);
  return true;
}

// For a slot that is a C++ int already; it returns its argument, so it can stand within an
// expression.
int checked_slot(int slot) {
  if (slot < 0 || slot >= max_levels)
    throw py::index_error("level slot " + std::to_string(slot) + " is outside 0..99");
  return slot;
}

// Does not return: read_file::level relies on this to go on only with a used slot.
void raise_empty_slot(int slot) {
  PyErr_SetObject(PyExc_KeyError, py::str("level slot " + std::to_string(slot) + " is empty").ptr());
  throw py::error_already_set();
}

bool stored_compressed(const MVLMAP& m, int p) { return !plane_stored_raw(m, p); }

// In the order W, S, I, the one in which level_repr and levels_html index it by plane number.
py::tuple compressed_tuple(const MVLMAP& m) {
  return py::make_tuple(stored_compressed(m, 0), stored_compressed(m, 1), stored_compressed(m, 2));
}

// Copies the n bytes, so the result does not depend on the memory it came from.
py::bytes bytes_of(const void* data, std::size_t n) { return py::bytes(static_cast<const char*>(data), n); }

py::str name_text(const MVLMAP& m) {
  const std::string n = level_name_utf8(m);
  // A null error mode is the strict one: bytes that are not UTF-8 raise instead of being replaced.
  PyObject* s = PyUnicode_DecodeUTF8(n.data(), static_cast<py::ssize_t>(n.size()), nullptr);
  if (s == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::str>(s);
}

// Takes a wide integer so that a value out of range arrives whole and is refused; cut to 16 bits,
// 70000 would pass as 4464.
std::uint16_t checked_tag(long long tag) {
  if (tag < 0 || tag > 0xFFFF)
    throw py::value_error("an RLEW tag is a word, 0..65535, not " + std::to_string(tag));
  return static_cast<std::uint16_t>(tag);
}

}  // namespace mavpack_py
