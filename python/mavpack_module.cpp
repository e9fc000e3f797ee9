// The Python module: level files as numpy arrays over the library. It only
// converts types and raises exceptions; every rule it follows (checks,
// codec, storage of planes, lock, backup, replacement) is the library's.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <memory>
#include <string>
#include <vector>

#include "levels.hpp"
#include "support.hpp"

using namespace mavpack;

namespace py = pybind11;
using namespace mavpack_py;

namespace {

int plane_named(const char* letter) { return letter[0] == 'W' ? 0 : letter[0] == 'S' ? 1 : 2; }

const MVLMAP& edit_record(const edit_level& l) { return l.owner->used_slot(l.slot).record; }

py::object edit_plane(const edit_level& l, int p) { return l.owner->planes(l.slot)[p]; }

py::tuple edit_compressed(const edit_level& l) {
  slot_state& s = l.owner->used_slot(l.slot);
  if (s.what == slot_state::kind::stored) return compressed_tuple(s.source->record);
  return py::make_tuple(s.storage[0] == plane_storage::compressed, s.storage[1] == plane_storage::compressed,
                        s.storage[2] == plane_storage::compressed);
}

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
          [record](const typename Cls::type& l) { return bytes_of(record(l).Name, name_size); },
          "The 24 bytes of the name field, as stored.");
}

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
          "trailing", [](const File& f) { return file_trailing(f.reader()); },
          "The trailing data after the plane that starts last (bytes), read from the file that was opened.")
      .def_property_readonly(
          "problems", [](const File& f) { return file_problems(f.file()); },
          "The sanity checks' findings: a list of (slot, plane, check id) tuples, plane 0..2 for W, S, I, the "
          "check id one of odd_start, odd_length, too_long, zero_length, past_eof.");
}

}  // namespace

PYBIND11_MODULE(mavpack, m) {
  m.doc() =
      "Read and edit MAVORN level files as numpy arrays.\n\n"
      "open() reads a file; edit() changes one under its lock, writing it as the tools do (every\n"
      "compressed plane verified, the old file kept as a backup, nothing written when the block\n"
      "raises). expand() and compress() are the RLEW codec on one plane.";

  // An OSError whose text is the message alone, also when filename is set.
  py::dict ns;
  ns["__name__"] = "mavpack";
  py::module_::import("builtins").attr("exec")(R"(
class LevelFileError(OSError):
    """A level file could not be read or written. An OSError: filename is the
    level file, errno is set where a system call failed, and the message says
    what and where (file, level, plane)."""

    def __str__(self):
        return self.args[0] if len(self.args) == 1 else OSError.__str__(self)
)", ns);
  level_file_error = ns["LevelFileError"].ptr();
  Py_INCREF(level_file_error);
  m.add_object("LevelFileError", py::handle(level_file_error));

  m.attr("MAX_LEVELS") = max_levels;
  m.attr("PLANES") = py::make_tuple("W", "S", "I");

  py::class_<level_view, view_ptr> level(m, "Level", "A used level of a file opened by mavpack.open().");
  level.def_property_readonly(
           "slot", [](const level_view& l) { return l.slot; }, "The level's slot, 0..99.")
      .def_property_readonly(
          "name", [](const level_view& l) { return name_text(l.record); },
          "The name: its bytes up to the first NUL, as Latin-1 text.")
      .def_property_readonly(
          "compressed", [](const level_view& l) { return compressed_tuple(l.record); },
          "Three bools: whether plane W, S, I is stored compressed.");
  record_properties(level, [](const level_view& l) -> const MVLMAP& { return l.record; });
  for (const char* letter : {"W", "S", "I"}) {
    const int p = plane_named(letter);
    level.def_property_readonly(
        letter, [p](const view_ptr& l) { return level_view::plane(l, p); },
        (std::string("Plane ") + letter +
         " as a read-only uint16 array of shape (128, 128); [y, x] is the word of cell (x, y). Raises "
         "LevelFileError when the plane cannot be read or expanded.")
            .c_str());
  }
  level.def_property_readonly(
      "planes",
      [](const view_ptr& l) {
        return stacked({level_view::plane(l, 0), level_view::plane(l, 1), level_view::plane(l, 2)});
      },
      "The three planes W, S, I as one read-only uint16 array of shape (3, 128, 128) (a copy of them).");
  level.def("__repr__", [](const level_view& l) {
    return "<mavpack.Level " + std::to_string(l.slot) + " " + py::repr(name_text(l.record)).cast<std::string>() + ">";
  });

  py::class_<read_file, std::shared_ptr<read_file>> file(m, "LevelFile",
                                                         "A level file opened for reading by mavpack.open().");
  file_properties(file);
  file.def_property_readonly(
          "levels", &read_file::levels, "The used levels, in slot order (a list of Level).")
      .def(
          "__getitem__", [](read_file& f, const py::handle& slot) { return f.level(slot_of(slot)); },
          py::arg("slot"),
          "The level in slot (0..99); KeyError when the slot is empty, IndexError outside 0..99, TypeError for "
          "what is no integer.")
      .def(
          "__contains__",
          [](const read_file& f, const py::handle& slot) {
            int s = 0;
            return slot_in_range(slot, &s) && level_used(f.file().level(s));
          },
          py::arg("slot"), "Whether slot holds a used level; False for any integer outside 0..99.")
      .def(
          "__iter__", [](read_file& f) { return py::iter(py::cast(f.levels())); }, "The used levels, in slot order.")
      .def("__enter__", [](py::object self) { return self; })
      .def("__exit__", [](const py::object&, const py::args&) { return false; })
      .def("__repr__", [](const read_file& f) {
        return "<mavpack.LevelFile " + py::repr(path_text(f.file().path())).cast<std::string>() + ">";
      });

  m.def(
      "open", [](const py::object& path) { return std::make_shared<read_file>(path_of(path)); }, py::arg("path"),
      "Opens a level file for reading. Raises LevelFileError when it cannot be opened or is no level file; a "
      "damaged plane raises only when it is read.");

  py::class_<edit_level> elevel(m, "EditLevel",
                                "A level of an edit: what its slot holds now. Setting W, S, I or name changes it "
                                "in the edit; the file is written when the edit's with-block ends cleanly.");
  elevel
      .def_property_readonly(
          "slot", [](const edit_level& l) { return l.slot; }, "The level's slot, 0..99.")
      .def_property(
          "name", [](const edit_level& l) { return name_text(edit_record(l)); },
          [](const edit_level& l, const py::object& v) { l.owner->set_name(l.slot, v); },
          "The name: its bytes up to the first NUL, as Latin-1 text. Set it to str (Latin-1 text) or bytes, at "
          "most 24 bytes, no NUL; a str with a character beyond U+00FF and anything else raise ValueError or "
          "TypeError.")
      .def_property_readonly("compressed", &edit_compressed,
                             "Three bools: whether plane W, S, I is stored compressed (now and when saved).");
  record_properties(elevel, [](const edit_level& l) -> const MVLMAP& { return edit_record(l); });
  for (const char* letter : {"W", "S", "I"}) {
    const int p = plane_named(letter);
    elevel.def_property(
        letter, [p](const edit_level& l) { return edit_plane(l, p); },
        [p](const edit_level& l, const py::object& v) { l.owner->set_plane(l.slot, p, v); },
        (std::string("Plane ") + letter +
         " as a read-only uint16 array of shape (128, 128). Set it to any (128, 128) array of integers "
         "0..65535 (copied); another shape or values out of range raise ValueError, other types TypeError.")
            .c_str());
  }
  elevel.def_property_readonly(
      "planes",
      [](const edit_level& l) { return stacked(l.owner->planes(l.slot)); },
      "The three planes as one read-only uint16 array of shape (3, 128, 128) (a copy of them).");
  elevel.def("__repr__", [](const edit_level& l) {
    return "<mavpack.EditLevel " + std::to_string(l.slot) + " " +
           py::repr(name_text(edit_record(l))).cast<std::string>() + ">";
  });

  py::class_<edit_file, std::shared_ptr<edit_file>> edit(
      m, "Edit",
      "A level file locked for editing by mavpack.edit(). Written when its with-block ends without an exception "
      "(each plane stored as it was, untouched levels and trailing data byte for byte, the old file kept as the "
      "backup says); nothing is written when the block raises or the edit changes nothing.");
  file_properties(edit);
  auto edit_level_at = [](const std::shared_ptr<edit_file>& f, const py::handle& slot) {
    const int s = slot_of(slot);
    f->used_slot(s);
    return edit_level{f, s};
  };
  edit.def_property_readonly(
          "levels",
          [](const std::shared_ptr<edit_file>& f) {
            f->check_open();
            std::vector<edit_level> out;
            for (int s : f->used_levels()) out.push_back({f, s});
            return out;
          },
          "The used levels as the edit stands, in slot order (a list of EditLevel).")
      .def("__getitem__", edit_level_at, py::arg("slot"),
           "The level in slot (0..99); KeyError when the slot is empty, IndexError outside 0..99, TypeError for "
           "what is no integer.")
      .def(
          "__setitem__",
          [](edit_file& f, const py::handle& at, const py::object& value) {
            const int slot = slot_of(at);
            if (py::isinstance<level_view>(value)) {
              const view_ptr v = value.cast<view_ptr>();
              slot_state s;
              s.what = slot_state::kind::stored;
              s.record = v->record;
              s.source = v;
              f.assign(slot, s);
            } else if (py::isinstance<edit_level>(value)) {
              const edit_level& l = value.cast<const edit_level&>();
              f.assign(slot, l.owner->used_slot(l.slot));
            } else {
              throw py::type_error("a slot takes a Level or an EditLevel");
            }
          },
          py::arg("slot"), py::arg("level"),
          "Copies a level into slot, replacing what it holds: its record and its planes as they stand now.")
      .def(
          "__delitem__", [](edit_file& f, const py::handle& slot) { f.clear(slot_of(slot)); }, py::arg("slot"),
          "Empties a used slot; KeyError when it is empty.")
      .def(
          "__contains__",
          [](const edit_file& f, const py::handle& slot) {
            int s = 0;
            return slot_in_range(slot, &s) && f.slots()[s].what != slot_state::kind::empty;
          },
          py::arg("slot"), "Whether slot holds a level in the edit; False for any integer outside 0..99.")
      .def(
          "__iter__",
          [](const std::shared_ptr<edit_file>& f) {
            std::vector<edit_level> out;
            for (int s : f->used_levels()) out.push_back({f, s});
            return py::iter(py::cast(out));
          },
          "The used levels, in slot order.")
      .def(
          "new_level",
          [](edit_file& f, const py::handle& slot, const py::handle& name, std::uint32_t tag, std::uint32_t specials,
             std::uint32_t crc) { f.new_level(slot_of(slot), name, tag, specials, crc); },
          py::arg("slot"), py::kw_only(), py::arg("name"), py::arg("rlew_tag"),
           py::arg("specials") = 0, py::arg("crc") = 0,
           "Fills an empty slot with a level of three planes of word 0, stored compressed with rlew_tag (recorded "
           "as 0xBEEF when it is below 0x500). ValueError when the slot is used.")
      .def_property_readonly("closed", &edit_file::closed, "Whether the edit has ended.")
      .def("__enter__", [](py::object self) { return self; })
      .def(
          "__exit__",
          [](edit_file& f, const py::object& type, const py::object&, const py::object&) {
            if (!type.is_none() || f.closed()) {
              f.close();
              return false;
            }
            try {
              f.save();
            } catch (...) {
              f.close();
              throw;
            }
            return false;
          },
          "Writes the edit when the block ended without an exception, then releases the lock.")
      .def("__repr__",
           [](const edit_file& f) { return "<mavpack.Edit " + py::repr(path_text(f.path())).cast<std::string>() + ">"; });

  m.def(
      "edit",
      [](const py::object& path, const std::string& backup) {
        return std::make_shared<edit_file>(path_of(path), backup_named(backup));
      },
      py::arg("path"), py::arg("backup") = "simple",
      "Opens a level file for editing, to be used as `with mavpack.edit(path) as f:`. Takes the file's lock "
      "(LevelFileError when another run holds it) and refuses a file that fails the strict checks. backup is "
      "a GNU backup control: none (off), numbered (t), existing (nil) or simple (never, the default).");

  m.def("expand", &expand, py::arg("data"), py::arg("tag"),
        "Expands an RLEW stream (any bytes-like object) with tag into a read-only (128, 128) uint16 array. "
        "ValueError when it does not expand to exactly 128 x 128 words.");
  m.def("compress", &compress, py::arg("array"), py::arg("tag"),
        "Compresses a (128, 128) array of words with tag: the RLEW stream as bytes, or None when it would not be "
        "shorter than 32,768 bytes.");
}

