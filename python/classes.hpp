// The module's definitions, one file a class (the codec's functions in one
// more); mavpack_module.cpp calls them in the order the module shows them.
#pragma once

#include <pybind11/pybind11.h>

#include <memory>
#include <string>

#include "levels.hpp"
#include "support.hpp"

namespace mavpack_py {

namespace py = pybind11;

void define_level(py::module_& m);       // Level
void define_level_file(py::module_& m);  // LevelFile and open()
void define_edit_level(py::module_& m);  // EditLevel
void define_edit(py::module_& m);        // Edit and edit()
void define_codec(py::module_& m);       // expand() and compress()
void define_trailing(py::module_& m);    // Trailing
void define_diff(py::module_& m);        // diff()

// A file's trailing data, read when asked for.
std::shared_ptr<trailing_view> trailing_of(const std::shared_ptr<read_file>& f);
std::shared_ptr<trailing_view> trailing_of(const std::shared_ptr<edit_file>& f);

inline int plane_named(const char* letter) { return letter[0] == 'W' ? 0 : letter[0] == 'S' ? 1 : 2; }

// The record's fields, the same on a read level and on a level of an edit.
template <class Cls, class Record>
void record_properties(Cls& cls, Record record) {
  cls.def_property_readonly(
         "crc", [record](const typename Cls::type& l) { return record(l).CRC; }, "The CRC field (int).")
      .def_property_readonly(
          "rlew_tag", [record](const typename Cls::type& l) { return record(l).RLEWtag; },
          "The 32-bit RLEWtag field; its low 16 bits tag the plane streams.")
      .def_property_readonly(
          "specials", [record](const typename Cls::type& l) { return record(l).MapSpecials; },
          "The MapSpecials field (int).")
      .def_property_readonly(
          "name_bytes",
          [record](const typename Cls::type& l) { return bytes_of(record(l).Name, mavpack::name_size); },
          "The 24 bytes of the name field, as stored.");
}

// The file's own properties, the same on a file read and a file edited.
template <class File>
void file_properties(py::class_<File, std::shared_ptr<File>>& cls) {
  cls.def_property_readonly(
         "path", [](const File& f) { return path_text(f.file().path()); },
         "The path the file was opened by, as os.fsdecode gives it.")
      .def_property_readonly(
          "size", [](const File& f) { return f.file().size(); }, "The file's size in bytes.")
      .def_property_readonly(
          "signature", [](const File& f) { return bytes_of(f.file().header().sig, sizeof f.file().header().sig); },
          "The 4-byte signature (bytes), starting with b'MV'.")
      .def_property_readonly(
          "version", [](const File& f) { return f.file().header().version; }, "The format version (257).")
      .def_property_readonly(
          "trailing", [](const std::shared_ptr<File>& f) { return trailing_of(f); },
          "The trailing data after the plane that starts last, read from the file that was opened as far as it "
          "is asked for (a Trailing: len, indexing, slices of bytes, bytes(), the buffer protocol).")
      .def_property_readonly(
          "trailing_size", [](const File& f) { return f.file().trailing().length; },
          "The trailing data's length in bytes (int); nothing is read for it.")
      .def_property_readonly(
          "problems", [](const File& f) { return file_problems(f.file()); },
          "The sanity checks' findings: a list of (slot, plane, check id) tuples, plane 0..2 for W, S, I, the "
          "check id one of odd_start, odd_length, too_long, zero_length, past_eof.");
}

}  // namespace mavpack_py
