/*
 * Turns a Level or an EditLevel into one plain level_data and answers Python from it: equality,
 * picture, PNG and repr. data_of is the common entry; it has the planes read if need be and copies
 * words, record and slot, so that comparing, drawing and encoding can go on without the GIL. A
 * plane that cannot be read travels along as a fault instead of an exception. The array conversion
 * goes another way, through the Python attribute planes, and raises for such a plane.
 */
#include "looks.hpp"

#include <pybind11/stl.h>

#include <cstdio>
#include <cstring>

#include "classes.hpp"
#include "fact_words.hpp"
#include "levels.hpp"
#include "mavpack/level_diff.hpp"
#include "support.hpp"

using namespace mavpack;

namespace mavpack_py {

namespace {

// A plane's words copied out of its array, which stays read-only.
plane_data plane_of_array(const py::object& a) {
  // The array must hold plane_words contiguous uint16 words, since they are read straight from its
  // data pointer with no check of type or shape.
  plane_data d;
  d.ok = true;
  const auto* w = static_cast<const std::uint16_t*>(py::array(a).data());
  d.words.assign(w, w + plane_words);
  return d;
}

// Fills record and planes but not the slot number, which data_of sets, because a view used by an
// edit may come from another slot.
void data_of_view(const view_ptr& v, level_data* out) {
  level_view::read_planes(v);
  out->record = v->record;
  for (int p = 0; p < num_planes; ++p) {
    // An empty object means that the plane could not be read; its fault and check go along so that
    // problems_text can say why.
    if (v->arrays[p]) {
      out->planes.planes[p] = plane_of_array(v->arrays[p]);
    } else {
      out->planes.planes[p].fault = v->faults[p];
      out->planes.planes[p].check = v->checks[p];
    }
  }
}

}  // namespace

bool data_of(const py::handle& level, level_data* out) {
  if (py::isinstance<level_view>(level)) {
    const view_ptr v = level.cast<view_ptr>();
    data_of_view(v, out);
    out->planes.level = v->slot;
    return true;
  }
  if (!py::isinstance<edit_level>(level)) return false;
  const edit_level& l = level.cast<const edit_level&>();
  // A copy: reading the planes may let other threads change the slot.
  const slot_state now = l.owner->used_slot(l.slot);
  // A stored slot borrows the planes of its source level, while a slot with words of its own has
  // all three arrays at hand and reads nothing.
  if (now.what == slot_state::kind::stored) {
    data_of_view(now.source, out);
  } else {
    for (int p = 0; p < num_planes; ++p) out->planes.planes[p] = plane_of_array(now.planes[p]);
  }
  // Must come after data_of_view, which put the source's record here: the slot's own record may
  // have been renamed since.
  out->record = now.record;
  out->planes.level = l.slot;
  return true;
}

py::object level_array(const py::handle& self, const py::object& dtype, const py::object& copy) {
  // None and a true value both pass; only an explicit false one is refused, as NumPy's protocol
  // asks of an object that cannot give its data without copying.
  if (!copy.is_none() && !py::bool_(copy))
    throw py::value_error("a level's planes are held apart: its (3, 128, 128) array is always a copy");
  py::object planes = self.attr("planes");
  // Each call makes an array of its own, writable as the copy it is.
  py::object a = planes.attr("copy")();
  if (!dtype.is_none()) a = a.attr("astype")(dtype);
  return a;
}

py::object levels_equal(const py::handle& self, const py::handle& other) {
  level_data a, b;
  // NotImplemented rather than False lets Python try the other operand's comparison before it
  // settles the result.
  if (!data_of(self, &a) || !data_of(other, &b)) return py::reinterpret_borrow<py::object>(Py_NotImplemented);
  bool differs = false;
  {
    // Both sides are C++ copies by now, so no Python object is touched while other threads run.
    py::gil_scoped_release nogil;
    level_diff_options options;
    options.max_changes = 0;                                   // counted, not listed
    differs = diff_level_words(0, &a, &b, options).differs();  // the slot is no difference
  }
  return py::bool_(!differs);
}

py::array level_picture_array(const py::handle& self, int scale, const std::string& planes,
                              const py::object& palette) {
  level_data d;
  // The result is not looked at: self is a Level or an EditLevel, the classes this method is
  // defined on.
  data_of(self, &d);
  const plane_set set = planes_named(planes);
  const mavpack::palette pal = palette_of(palette);
  // Checked before anything is drawn, as memory grows with the square of the scale: at 32 the side
  // is 128 * 32 = 4096 pixels, which makes 4096 * 4096 * 3 = 50331648 bytes.
  if (scale < 1 || scale > 32) throw py::value_error("scale is 1 to 32, not " + std::to_string(scale));
  // The picture moves to the heap and the capsule deletes it when the last array over its pixels
  // goes, so the pixels are not copied again.
  auto* owned = new picture(drawn(d, set, pal, scale));
  py::capsule base(owned, [](void* p) { delete static_cast<picture*>(p); });
  const py::ssize_t h = owned->height, w = owned->width;
  return py::array(py::dtype::of<std::uint8_t>(), {h, w, py::ssize_t{3}}, {}, owned->pixels.data(), base);
}

py::bytes level_png(const py::handle& self) {
  level_data d;
  data_of(self, &d);
  return png_of(drawn(d, plane_set{}, palette{}, 4));
}

std::string level_repr(const py::handle& self, const char* kind) {
  level_data d;
  // Reads the planes if nobody has yet, so even printing a level may read the file, and raises in
  // a process that did not open it.
  data_of(self, &d);
  char tag[16];
  std::snprintf(tag, sizeof tag, "0x%04X", static_cast<unsigned>(d.record.RLEWtag));
  const py::tuple compressed = self.attr("compressed");
  std::string out = std::string("<mavpack.") + kind + " " + std::to_string(d.planes.level) + " " +
                    py::repr(name_text(d.record)).cast<std::string>() + " rlew_tag=" + tag;
  for (int p = 0; p < num_planes; ++p)
    out += std::string(" ") + plane_letter(p) + "=" + (py::bool_(compressed[p]) ? "compressed" : "raw");
  const std::string problems = problems_text(d);
  return out + (problems.empty() ? "" : " problems: " + problems) + ">";
}

// Gives an empty string when every plane is ok, which level_repr takes as the sign to leave the
// problems part out.
std::string problems_text(const level_data& d) {
  std::string out;
  for (int p = 0; p < num_planes; ++p) {
    if (d.planes.planes[p].ok) continue;
    out += std::string(out.empty() ? "" : "; ") + plane_letter(p) + ": " +
           fact_words::plane_fault_words(d.planes.planes[p], d.record);
  }
  return out;
}

}  // namespace mavpack_py
