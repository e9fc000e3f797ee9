// What every part of the module shares: errors raised as LevelFileError,
// words handed out as read-only numpy arrays, and the checks on what a
// caller gives (planes, names, slots, tags).
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "mavpack/level_edit.hpp"
#include "mavpack/level_file.hpp"
#include "mavpack/level_name.hpp"
#include "mavpack/mvlfiles.hpp"
#include "mavpack/report.hpp"
#include "fact_words.hpp"

namespace mavpack_py {

namespace py = pybind11;

// mavpack.LevelFileError, made when the module is imported.
extern PyObject* level_file_error;

// The library's events of one call, kept until the GIL is held again.
class collecting_reporter final : public mavpack::reporter {
 public:
  void report(const mavpack::event& e) override {
    if (wants(e.kind)) events.push_back(e);
  }
  bool wants(mavpack::event_kind kind) const override {
    return kind == mavpack::event_kind::call_failed || mavpack::level_of(kind) >= mavpack::msg_level::error;
  }
  std::vector<mavpack::event> events;
};

struct error_text {
  std::string message;
  int err = 0;  // the errno of the first failed system call, or 0
};

// "E1.MVL: level 3 plane S: " for slot 3, plane 1; "E1.MVL: " for neither.
std::string where(const std::string& path, int slot, int plane);
// The events as one message, each saying where; fallback when there are none.
error_text describe(const std::string& path, const std::vector<mavpack::event>& events,
                    const std::string& fallback);
// A path as os takes it (str, bytes, os.PathLike: os.fsencode's bytes);
// ValueError for a NUL in it. path_text gives it back as os.fsdecode does.
std::string path_of(const py::handle& p);
py::str path_text(const std::string& path);
// The module's own texts hold paths that need not be UTF-8: bytes that are
// not become \xHH.
py::str message_text(const std::string& text);
// The events as causes that follow a message of the file's own: a failed
// call as "write .E1.MVL.7.tmp: File too large", without the file before it.
error_text failure_causes(const std::string& path, const std::vector<mavpack::event>& events);
[[noreturn]] void raise_level_error(const std::string& path, const error_text& t);
[[noreturn]] void raise_level_error(const std::string& path, const std::string& message);

// A file is used only by the process that opened it (a child made by fork()
// shares its read position and its lock): LevelFileError saying so in any
// other, worded for a file read or an edit.
enum class opened_as { reading, editing };
void check_opener(const mavpack::level_file& f, opened_as how);

// A read-only uint16 array over words that it keeps alive: no copy.
py::array words_array(std::vector<std::uint16_t>&& words, std::vector<py::ssize_t> shape);
py::array plane_array(std::vector<std::uint16_t>&& words);  // shape (128, 128)

// The words of a (128, 128) array of integers 0..65535, copied; TypeError or
// ValueError (saying `what`) for anything else.
std::vector<std::uint16_t> checked_plane(const py::handle& value, const char* what);
// A level name: str (Latin-1 text) or bytes, at most 24 bytes, no NUL;
// ValueError saying why for a str the library's name rule refuses.
std::array<char, mavpack::name_size> checked_name(const py::handle& value);
// A slot given by a caller: TypeError for what is no integer (operator.index),
// IndexError for an integer outside 0..99, however large. slot_in_range
// answers false there instead.
int slot_of(const py::handle& value);
bool slot_in_range(const py::handle& value, int* slot);
// IndexError outside 0..99.
int checked_slot(int slot);
[[noreturn]] void raise_empty_slot(int slot);
// ValueError outside 0..65535.
std::uint16_t checked_tag(long long tag);

bool stored_compressed(const mavpack::MVLMAP& m, int p);
py::tuple compressed_tuple(const mavpack::MVLMAP& m);
py::bytes bytes_of(const void* data, std::size_t n);
// The name up to its first NUL, as Latin-1 text.
py::str name_text(const mavpack::MVLMAP& m);

}  // namespace mavpack_py
