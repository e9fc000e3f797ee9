// The C++ side of the Python module's benchmark: the same work as the
// module does for reading every plane of a file (open the file, read and
// expand each used level's planes), comparing two files, and drawing every
// level, timed in the process that imported both, so the figures differ
// only by what the module adds.
#include <pybind11/pybind11.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <vector>

#include "level_file_internal.hpp"
#include "mavpack/level_diff.hpp"
#include "mavpack/picture.hpp"
#include "mavpack/report.hpp"

using namespace mavpack;

namespace py = pybind11;

namespace {

// Seconds taken by one pass, and a sum over the words so nothing is skipped.
// With `keep` every level's planes are kept until the pass ends, as a list
// of the module's levels keeps them; without, each is let go once read.
// The clock stops before the planes and the file are let go, as it does on
// the Python side, where they go when the timed function returns.
py::tuple read_all(const std::string& path, bool keep) {
  std::uint64_t sum = 0;
  double seconds = 0;
  bool opened_ok = false;
  {
    py::gil_scoped_release nogil;
    std::vector<level_planes> kept;
    const auto start = std::chrono::steady_clock::now();
    null_reporter rep;
    level_file_opening opened = open_level_file(path, rep);
    if (opened.file) {
      for (int lvl : opened.file->used_levels()) {
        level_planes planes = read_level_planes(*opened.file, lvl);
        for (const plane_data& p : planes.planes) sum += p.ok ? p.words[p.words.size() / 2] : 0;
        if (keep) kept.push_back(std::move(planes));
      }
    }
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    opened_ok = opened.file.has_value();
  }
  if (!opened_ok) throw std::runtime_error(path + ": cannot be opened");
  return py::make_tuple(seconds, sum);
}

std::optional<level_file> opened_file(const std::string& path) {
  null_reporter rep;
  level_file_opening opened = open_level_file(path, rep);
  return std::move(opened.file);
}

// Both files opened and compared, every cell that differs listed:
// (seconds, slots that differ, cells that differ).
py::tuple diff_files(const std::string& a, const std::string& b) {
  std::vector<slot_diff> found;
  double seconds = 0;
  bool opened_ok = false;
  {
    py::gil_scoped_release nogil;
    const auto start = std::chrono::steady_clock::now();
    std::optional<level_file> fa = opened_file(a), fb = opened_file(b);
    if (fa && fb) found = diff_levels(*fa, *fb);
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    opened_ok = fa && fb;
  }
  if (!opened_ok) throw std::runtime_error(a + ", " + b + ": cannot be opened");
  std::uint64_t cells = 0;
  for (const slot_diff& d : found) cells += d.cells();
  return py::make_tuple(seconds, found.size(), cells);
}

// Every used level drawn at scale with all planes and the built-in colours:
// (seconds, a sum over one byte of each picture).
py::tuple draw_all(const std::string& path, int scale) {
  std::uint64_t sum = 0;
  double seconds = 0;
  bool opened_ok = false;
  {
    py::gil_scoped_release nogil;
    const auto start = std::chrono::steady_clock::now();
    std::optional<level_file> f = opened_file(path);
    if (f)
      for (int lvl : f->used_levels()) {
        const picture pic = level_picture(read_level_planes(*f, lvl), plane_set{}, palette{}, scale);
        sum += pic.pixels[pic.pixels.size() / 2];
      }
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    opened_ok = f.has_value();
  }
  if (!opened_ok) throw std::runtime_error(path + ": cannot be opened");
  return py::make_tuple(seconds, sum);
}

}  // namespace

PYBIND11_MODULE(mavpack_bench, m) {
  m.doc() = "The C++ library's side of the Python module's benchmark.";
  m.def("read_all", &read_all, py::arg("path"), py::arg("keep"),
        "Opens path and reads and expands every plane of every used level, keeping them all until the end "
        "when keep is true: (seconds, check sum).");
  m.def("diff_files", &diff_files, py::arg("a"), py::arg("b"),
        "Opens a and b and compares all their slots: (seconds, slots that differ, cells that differ).");
  m.def("draw_all", &draw_all, py::arg("path"), py::arg("scale"),
        "Opens path and draws every used level at scale: (seconds, a sum over the middle byte of each).");
}
