// The Python module: level files as numpy arrays over the library. It only
// converts types and raises exceptions; every rule it follows (checks,
// codec, storage of planes, lock, backup, replacement) is the library's.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "convert.hpp"
#include "level_edit.hpp"
#include "level_file.hpp"
#include "level_replace.hpp"
#include "mvlfiles.hpp"
#include "report.hpp"
#include "rle.hpp"

namespace py = pybind11;

namespace {

PyObject* level_file_error = nullptr;

// The library's events of one call, kept until the GIL is held again.
class collecting_reporter final : public reporter {
 public:
  void report(const event& e) override {
    if (e.call != nullptr || e.level >= msg_level::error) events.push_back(e);
  }
  std::vector<event> events;
};

struct error_text {
  std::string message;
  int err = 0;
};

// "E1.MVL: level 3 plane S: extends past EOF", or the failed call with its path.
std::string where(const std::string& path, int slot, int plane) {
  std::string w = path + ": ";
  if (slot >= 0) w += "level " + std::to_string(slot) + (plane >= 0 ? " " : ": ");
  if (plane >= 0) w += std::string("plane ") + plane_letter(plane) + ": ";
  return w;
}

error_text describe(const std::string& path, const std::vector<event>& events, const std::string& fallback) {
  error_text t;
  for (const event& e : events) {
    std::string line;
    if (e.call != nullptr) {
      line = path + ": " + e.call + " " + e.path + ": " + std::strerror(e.err);
      if (t.err == 0) t.err = e.err;
    } else {
      std::string text = e.text;
      while (!text.empty() && (text.back() == '\n' || text.back() == '.')) text.pop_back();
      // The library's own texts that name the file already say where.
      line = text.rfind(path, 0) == 0 ? text : where(path, e.slot, e.plane) + text;
    }
    if (!t.message.empty()) t.message += "; ";
    t.message += line;
  }
  if (t.message.empty()) t.message = fallback;
  return t;
}

[[noreturn]] void raise_level_error(const std::string& path, const error_text& t) {
  py::object exc = py::reinterpret_borrow<py::object>(level_file_error)(t.message);
  exc.attr("filename") = py::str(path);
  if (t.err != 0) {
    exc.attr("errno") = t.err;
    exc.attr("strerror") = std::strerror(t.err);
  }
  PyErr_SetObject(level_file_error, exc.ptr());
  throw py::error_already_set();
}

[[noreturn]] void raise_level_error(const std::string& path, const std::string& message) {
  raise_level_error(path, error_text{message, 0});
}

// A read-only uint16 array over words that the capsule owns: no copy.
py::array words_array(std::vector<std::uint16_t>&& words, std::vector<py::ssize_t> shape) {
  auto* owned = new std::vector<std::uint16_t>(std::move(words));
  py::capsule base(owned, [](void* p) { delete static_cast<std::vector<std::uint16_t>*>(p); });
  py::array a(py::dtype::of<std::uint16_t>(), std::move(shape), {}, owned->data(), base);
  py::detail::array_proxy(a.ptr())->flags &= ~py::detail::npy_api::NPY_ARRAY_WRITEABLE_;
  return a;
}

py::array plane_array(std::vector<std::uint16_t>&& words) { return words_array(std::move(words), {map_side, map_side}); }

// The words of a plane as given by a caller: a (128, 128) array of integers
// 0..65535. Copied, so that later changes to the caller's array change
// nothing in the edit.
std::vector<std::uint16_t> checked_plane(const py::handle& value, const char* what) {
  py::array a = py::module_::import("numpy").attr("asarray")(value);
  const char kind = a.dtype().kind();
  if (kind != 'i' && kind != 'u')
    throw py::type_error(std::string(what) + ": needs an array of integers, not of dtype " +
                         py::str(a.dtype()).cast<std::string>());
  if (a.ndim() != 2 || a.shape(0) != map_side || a.shape(1) != map_side)
    throw py::value_error(std::string(what) + ": needs shape (128, 128), not " +
                          py::str(a.attr("shape")).cast<std::string>());
  // Compared as Python integers: the array may be of any integer type.
  const py::object lo = a.attr("min")(), hi = a.attr("max")();
  if (PyObject_RichCompareBool(lo.ptr(), py::int_(0).ptr(), Py_LT) == 1 ||
      PyObject_RichCompareBool(hi.ptr(), py::int_(0xFFFF).ptr(), Py_GT) == 1)
    throw py::value_error(std::string(what) + ": words must be 0..65535, the array holds " +
                          py::str(lo).cast<std::string>() + ".." + py::str(hi).cast<std::string>());
  auto words = py::array_t<std::uint16_t, py::array::c_style | py::array::forcecast>::ensure(a);
  return std::vector<std::uint16_t>(words.data(), words.data() + plane_words);
}

// A level name as given by a caller: str (Latin-1) or bytes, at most 24 bytes
// and no NUL, since the name ends at the first one.
std::array<char, name_size> checked_name(const py::handle& value) {
  std::string bytes;
  if (py::isinstance<py::str>(value)) {
    PyObject* b = PyUnicode_AsLatin1String(value.ptr());
    if (b == nullptr) throw py::error_already_set();
    bytes = py::reinterpret_steal<py::bytes>(b).cast<std::string>();
  } else if (py::isinstance<py::bytes>(value) || py::isinstance<py::bytearray>(value)) {
    bytes = py::isinstance<py::bytes>(value) ? value.cast<std::string>()
                                             : std::string(PyByteArray_AsString(value.ptr()),
                                                           static_cast<std::size_t>(PyByteArray_Size(value.ptr())));
  } else {
    throw py::type_error("a level name is str or bytes, not " +
                         py::str(py::type::of(value).attr("__name__")).cast<std::string>());
  }
  if (bytes.size() > name_size)
    throw py::value_error("a level name holds at most 24 bytes, not " + std::to_string(bytes.size()));
  if (bytes.find('\0') != std::string::npos) throw py::value_error("a level name holds no NUL byte");
  std::array<char, name_size> name{};
  std::memcpy(name.data(), bytes.data(), bytes.size());
  return name;
}

int checked_slot(int slot) {
  if (slot < 0 || slot >= max_levels) throw py::index_error("level slot " + std::to_string(slot) + " is outside 0..99");
  return slot;
}

[[noreturn]] void raise_empty_slot(int slot) {
  PyErr_SetObject(PyExc_KeyError, py::str("level slot " + std::to_string(slot) + " is empty").ptr());
  throw py::error_already_set();
}

bool stored_compressed(const MVLMAP& m, int p) { return m.planelength[p] != raw_plane_size; }

py::tuple compressed_tuple(const MVLMAP& m) {
  return py::make_tuple(stored_compressed(m, 0), stored_compressed(m, 1), stored_compressed(m, 2));
}

// An opened file for reading; the library's reads of one file take turns,
// since they share its stream.
struct file_state {
  explicit file_state(level_file f) : file(std::move(f)) {}
  std::mutex mu;
  level_file file;
};

std::shared_ptr<file_state> open_for_reading(const std::string& path) {
  collecting_reporter rep;
  level_file_opening opened;
  {
    py::gil_scoped_release nogil;
    opened = open_level_file(path, rep);
  }
  if (!opened.file) {
    error_text t = describe(path, rep.events, path + ": " + opened.error);
    if (!rep.events.empty()) t.message = path + ": " + opened.error;
    raise_level_error(path, t);
  }
  return std::make_shared<file_state>(std::move(*opened.file));
}

// One used level of an opened file, with its planes read and expanded once,
// when one of them is first asked for.
struct level_view {
  std::shared_ptr<file_state> fs;
  int slot = 0;
  MVLMAP record{};
  bool read = false;
  std::array<py::object, num_planes> arrays;
  std::array<std::string, num_planes> problems;

  py::object plane(int p) {
    if (!read) {
      level_planes planes;
      {
        py::gil_scoped_release nogil;
        std::lock_guard<std::mutex> hold(fs->mu);
        planes = read_level_planes(fs->file, slot);
      }
      for (int q = 0; q < num_planes; ++q) {
        if (planes.planes[q].ok)
          arrays[q] = plane_array(std::move(planes.planes[q].words));
        else
          problems[q] = planes.planes[q].problem;
      }
      read = true;
    }
    if (!arrays[p]) raise_level_error(fs->file.path(), where(fs->file.path(), slot, p) + problems[p]);
    return arrays[p];
  }

  std::vector<std::uint16_t> words(int p) {
    py::array a = plane(p);
    const auto* w = static_cast<const std::uint16_t*>(a.data());
    return std::vector<std::uint16_t>(w, w + plane_words);
  }
};

using view_ptr = std::shared_ptr<level_view>;

view_ptr make_view(const std::shared_ptr<file_state>& fs, int slot) {
  auto v = std::make_shared<level_view>();
  v->fs = fs;
  v->slot = slot;
  v->record = fs->file.level(slot);
  return v;
}

py::array stacked(const std::array<py::object, num_planes>& planes) {
  std::vector<std::uint16_t> all(static_cast<std::size_t>(num_planes) * plane_words);
  for (int p = 0; p < num_planes; ++p)
    std::memcpy(all.data() + static_cast<std::size_t>(p) * plane_words, py::array(planes[p]).data(),
                raw_plane_size);
  return words_array(std::move(all), {num_planes, map_side, map_side});
}

// mavpack.open's file: reads only.
class read_file {
 public:
  explicit read_file(const std::string& path) : fs_(open_for_reading(path)) {}

  const std::shared_ptr<file_state>& state() const { return fs_; }
  const level_file& file() const { return fs_->file; }

  // A new Level each time: its planes live as long as the caller keeps it,
  // not as long as the file.
  view_ptr level(int slot) {
    checked_slot(slot);
    if (!level_used(fs_->file.level(slot))) raise_empty_slot(slot);
    return make_view(fs_, slot);
  }

  std::vector<view_ptr> levels() {
    std::vector<view_ptr> out;
    for (int slot : fs_->file.used_levels()) out.push_back(level(slot));
    return out;
  }

 private:
  std::shared_ptr<file_state> fs_;
};

// What a slot of an edit holds as it stands: nothing, a level's stored form
// (its record perhaps renamed), or words of its own.
struct slot_state {
  enum class kind { empty, stored, words } what = kind::empty;
  MVLMAP record{};
  view_ptr source;                                 // stored: the level whose planes these are
  std::array<py::object, num_planes> planes;       // words: read-only arrays
  std::array<plane_storage, num_planes> storage{};  // words: how each plane is to be stored
};

class edit_file;

// A level of an edit, seen through its slot: it shows what the slot holds now.
struct edit_level {
  std::shared_ptr<edit_file> owner;
  int slot = 0;
};

class edit_file : public std::enable_shared_from_this<edit_file> {
 public:
  edit_file(std::string path, backup_control backup) : path_(std::move(path)), backup_(backup) {
    collecting_reporter rep;
    locked_opening opened;
    {
      py::gil_scoped_release nogil;
      opened = open_locked_level_file(path_, {}, rep);
    }
    if (!opened.file) {
      error_text t = describe(path_, rep.events, path_ + ": cannot be opened for editing");
      if (opened.special != nullptr) t.message = path_ + ": is " + std::string(opened.special) + ", not a level file";
      raise_level_error(path_, t);
    }
    locked_.emplace(std::move(*opened.file));
    // The words are read through a reader of its own; the lock held above
    // keeps every other run of the tools away meanwhile.
    reader_ = open_for_reading(path_);
    for (int s = 0; s < max_levels; ++s) {
      if (!level_used(reader_->file.level(s))) continue;
      slots_[s].what = slot_state::kind::stored;
      slots_[s].source = make_view(reader_, s);
      slots_[s].record = slots_[s].source->record;
    }
  }

  const std::string& path() const { return path_; }
  const level_file& file() const { return reader_->file; }

  void check_open() const {
    if (!locked_) throw py::value_error(path_ + ": the edit is closed");
  }

  slot_state& used_slot(int slot) {
    check_open();
    checked_slot(slot);
    if (slots_[slot].what == slot_state::kind::empty) raise_empty_slot(slot);
    return slots_[slot];
  }

  std::vector<int> used_levels() const {
    std::vector<int> out;
    for (int s = 0; s < max_levels; ++s)
      if (slots_[s].what != slot_state::kind::empty) out.push_back(s);
    return out;
  }

  void assign(int slot, const slot_state& what) {
    check_open();
    slots_[checked_slot(slot)] = what;
  }

  void clear(int slot) {
    used_slot(slot);
    slots_[slot] = slot_state{};
  }

  void new_level(int slot, const py::handle& name, std::uint32_t tag, std::uint32_t specials, std::uint32_t crc) {
    check_open();
    checked_slot(slot);
    if (slots_[slot].what != slot_state::kind::empty)
      throw py::value_error(path_ + ": level " + std::to_string(slot) + " is not empty; delete it first");
    slot_state s;
    s.what = slot_state::kind::words;
    s.record.used = 1;
    s.record.RLEWtag = tag;
    s.record.MapSpecials = specials;
    s.record.CRC = crc;
    const std::array<char, name_size> n = checked_name(name);
    std::memcpy(s.record.Name, n.data(), name_size);
    for (int p = 0; p < num_planes; ++p) {
      s.planes[p] = plane_array(std::vector<std::uint16_t>(plane_words, 0));
      s.storage[p] = plane_storage::compressed;
      s.record.planelength[p] = 0;  // not raw: stored compressed
    }
    slots_[slot] = std::move(s);
  }

  // A slot's planes become words of its own, stored as they are stored now.
  void to_words(slot_state& s) {
    if (s.what != slot_state::kind::stored) return;
    for (int p = 0; p < num_planes; ++p) {
      s.planes[p] = s.source->plane(p);
      s.storage[p] = stored_compressed(s.source->record, p) ? plane_storage::compressed : plane_storage::raw;
    }
    s.what = slot_state::kind::words;
    s.source.reset();
  }

  void set_plane(int slot, int p, const py::handle& value) {
    slot_state& s = used_slot(slot);
    std::vector<std::uint16_t> w = checked_plane(value, (std::string("plane ") + plane_letter(p)).c_str());
    to_words(s);
    s.planes[p] = plane_array(std::move(w));
  }

  void set_name(int slot, const py::handle& value) {
    slot_state& s = used_slot(slot);
    const std::array<char, name_size> n = checked_name(value);
    std::memcpy(s.record.Name, n.data(), name_size);
  }

  // Writes the edit when it changes the file, then lets the file go.
  void save() {
    check_open();
    level_edit e;
    std::vector<std::shared_ptr<file_state>> sources{reader_};
    for (int slot = 0; slot < max_levels; ++slot) {
      slot_state& s = slots_[slot];
      const MVLMAP& was = reader_->file.level(slot);
      if (s.what == slot_state::kind::empty) {
        if (level_used(was)) e.changes.push_back({slot, clear_slot{}});
        continue;
      }
      if (s.what == slot_state::kind::stored) {
        const bool same_record = std::memcmp(&s.record, &s.source->record, sizeof s.record) == 0;
        if (s.source->fs == reader_ && s.source->slot == slot) {
          if (!same_record) e.changes.push_back({slot, put_record{s.record}});
          continue;
        }
        if (same_record) {
          e.changes.push_back({slot, copy_level{&s.source->fs->file, s.source->slot}});
          sources.push_back(s.source->fs);
          continue;
        }
        to_words(s);
      }
      put_planes put;
      put.record = s.record;
      bool any_compressed = false;
      for (int p = 0; p < num_planes; ++p) {
        put.raw[p] = plane_bytes(py_words(s.planes[p]));
        put.storage[p] = s.storage[p];
        any_compressed = any_compressed || s.storage[p] == plane_storage::compressed;
      }
      if (any_compressed) put.record.RLEWtag = recorded_rlewtag(put.record.RLEWtag);
      e.changes.push_back({slot, std::move(put)});
    }
    if (!e.changes.empty()) {
      collecting_reporter rep;
      edit_result done;
      {
        py::gil_scoped_release nogil;
        // The readers the edit copies from, each held once, in one order.
        std::sort(sources.begin(), sources.end());
        sources.erase(std::unique(sources.begin(), sources.end()), sources.end());
        std::vector<std::unique_lock<std::mutex>> holds;
        for (const auto& fs : sources) holds.emplace_back(fs->mu);
        replace_options options;
        options.backup = backup_;
        options.naming = tmp_naming::unique;
        backup_registry backups;
        done = apply_level_edit(*locked_, e, backups, rep, options);
      }
      if (done.status == edit_status::refused) raise_level_error(path_, path_ + ": not changed: " + done.problem);
      if (done.status == edit_status::failed) {
        error_text t = describe(path_, rep.events, path_ + ": not changed: the new file could not be written");
        t.message += " (not changed)";
        raise_level_error(path_, t);
      }
    }
    close();
  }

  void close() {
    locked_.reset();
    for (slot_state& s : slots_) s = slot_state{};
  }

  bool closed() const { return !locked_; }
  const std::array<slot_state, max_levels>& slots() const { return slots_; }

 private:
  static std::vector<std::uint16_t> py_words(const py::object& a) {
    const auto* w = static_cast<const std::uint16_t*>(py::array(a).data());
    return std::vector<std::uint16_t>(w, w + plane_words);
  }

  std::string path_;
  backup_control backup_;
  std::optional<locked_level_file> locked_;
  std::shared_ptr<file_state> reader_;
  std::array<slot_state, max_levels> slots_;
};

backup_control backup_named(const std::string& name) {
  // GNU's backup controls, by their names and their alternative names.
  static const std::pair<const char*, backup_control> names[] = {
      {"none", backup_control::none},         {"off", backup_control::none},
      {"numbered", backup_control::numbered}, {"t", backup_control::numbered},
      {"existing", backup_control::existing}, {"nil", backup_control::existing},
      {"simple", backup_control::simple},     {"never", backup_control::simple},
  };
  for (const auto& [n, c] : names)
    if (name == n) return c;
  throw py::value_error("backup must be none (off), numbered (t), existing (nil) or simple (never), not '" + name +
                        "'");
}

py::bytes bytes_of(const void* data, std::size_t n) { return py::bytes(static_cast<const char*>(data), n); }

std::string name_text(const MVLMAP& m) {
  const std::string n = level_name(m);
  PyObject* s = PyUnicode_DecodeLatin1(n.data(), static_cast<py::ssize_t>(n.size()), nullptr);
  if (s == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::str>(s).cast<std::string>();
}

py::object file_trailing(const level_file& f) {
  const byte_extent t = f.trailing();
  std::string data(t.length, '\0');
  if (t.length > 0) {
    io_failure why;
    bool ok = false;
    {
      py::gil_scoped_release nogil;
      open_failure o;
      std::unique_ptr<file_stream> s = file_stream::open_read(f.path(), &o);
      if (!s) {
        why = {o.call, o.err};
      } else {
        ok = s->seek(t.offset) && s->read_block(data.data(), data.size());
        if (!ok) why = s->failure();
      }
    }
    if (!ok)
      raise_level_error(f.path(), error_text{f.path() + ": trailing data cannot be read" +
                                                 (why.err != 0 ? std::string(": ") + std::strerror(why.err) : ""),
                                             why.err});
  }
  return py::bytes(data);
}

py::list file_problems(const level_file& f) {
  py::list out;
  for (const plane_failure& x : f.failures()) out.append(py::make_tuple(x.level, x.plane, plane_check_id(x.check)));
  return out;
}

}  // namespace

namespace {

std::string path_of(const py::handle& p) { return py::module_::import("os").attr("fsdecode")(p).cast<std::string>(); }

int plane_named(const char* letter) { return letter[0] == 'W' ? 0 : letter[0] == 'S' ? 1 : 2; }

std::uint16_t checked_tag(long long tag) {
  if (tag < 0 || tag > 0xFFFF) throw py::value_error("an RLEW tag is a word, 0..65535, not " + std::to_string(tag));
  return static_cast<std::uint16_t>(tag);
}

// A contiguous bytes-like object's bytes, without a copy, for as long as it lives.
class byte_view {
 public:
  explicit byte_view(const py::handle& obj) {
    if (PyObject_GetBuffer(obj.ptr(), &view_, PyBUF_SIMPLE) != 0) throw py::error_already_set();
  }
  ~byte_view() { PyBuffer_Release(&view_); }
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
  if (in.size() > 0xFFFF)
    throw py::value_error("an RLEW stream of a plane is at most 65535 bytes, not " + std::to_string(in.size()));
  std::vector<std::uint16_t> words(plane_words);
  bool ok = false;
  {
    py::gil_scoped_release nogil;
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
    char hex[8];
    std::snprintf(hex, sizeof hex, "%04X", t);
    throw py::value_error(std::string("the stream does not expand to 128 x 128 words with tag 0x") + hex);
  }
  return plane_array(std::move(words));
}

py::object compress(const py::handle& array, long long tag) {
  const std::uint16_t t = checked_tag(tag);
  const std::vector<std::uint8_t> raw = plane_bytes(checked_plane(array, "plane"));
  std::vector<std::uint8_t> out(raw_plane_size);
  std::uint16_t length = 0;
  bool ok = false;
  {
    py::gil_scoped_release nogil;
    ok = RLEW_Compress(raw.data(), out.data(), raw_plane_size, t, &length);
  }
  if (!ok) return py::none();
  return bytes_of(out.data(), length);
}

const MVLMAP& edit_record(const edit_level& l) { return l.owner->used_slot(l.slot).record; }

py::object edit_plane(const edit_level& l, int p) {
  slot_state& s = l.owner->used_slot(l.slot);
  return s.what == slot_state::kind::stored ? s.source->plane(p) : s.planes[p];
}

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
         "path", [](const File& f) { return f.file().path(); }, "The path the file was opened by.")
      .def_property_readonly(
          "size", [](const File& f) { return f.file().size(); }, "The file's size in bytes.")
      .def_property_readonly(
          "signature", [](const File& f) { return bytes_of(f.file().header().sig, sizeof f.file().header().sig); },
          "The 4-byte signature (bytes), starting with b'MV'.")
      .def_property_readonly(
          "version", [](const File& f) { return f.file().header().version; }, "The format version (257).")
      .def_property_readonly(
          "trailing", [](const File& f) { return file_trailing(f.file()); },
          "The trailing data after the plane that starts last (bytes).")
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
        letter, [p](level_view& l) { return l.plane(p); },
        (std::string("Plane ") + letter +
         " as a read-only uint16 array of shape (128, 128); [y, x] is the word of cell (x, y). Raises "
         "LevelFileError when the plane cannot be read or expanded.")
            .c_str());
  }
  level.def_property_readonly(
      "planes",
      [](level_view& l) {
        return stacked({l.plane(0), l.plane(1), l.plane(2)});
      },
      "The three planes W, S, I as one read-only uint16 array of shape (3, 128, 128) (a copy of them).");
  level.def("__repr__", [](const level_view& l) {
    return "<mavpack.Level " + std::to_string(l.slot) + " '" + level_name(l.record) + "'>";
  });

  py::class_<read_file, std::shared_ptr<read_file>> file(m, "LevelFile",
                                                         "A level file opened for reading by mavpack.open().");
  file_properties(file);
  file.def_property_readonly(
          "levels", &read_file::levels, "The used levels, in slot order (a list of Level).")
      .def("__getitem__", &read_file::level, py::arg("slot"),
           "The level in slot (0..99); KeyError when the slot is empty, IndexError outside 0..99.")
      .def(
          "__contains__",
          [](const read_file& f, int slot) {
            return slot >= 0 && slot < max_levels && level_used(f.file().level(slot));
          },
          py::arg("slot"), "Whether slot holds a used level.")
      .def(
          "__iter__", [](read_file& f) { return py::iter(py::cast(f.levels())); }, "The used levels, in slot order.")
      .def("__enter__", [](py::object self) { return self; })
      .def("__exit__", [](const py::object&, const py::args&) { return false; })
      .def("__repr__", [](const read_file& f) { return "<mavpack.LevelFile '" + f.file().path() + "'>"; });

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
          "The name as Latin-1 text. Set it to str (Latin-1) or bytes, at most 24 bytes, no NUL; anything else "
          "raises ValueError or TypeError.")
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
      [](const edit_level& l) { return stacked({edit_plane(l, 0), edit_plane(l, 1), edit_plane(l, 2)}); },
      "The three planes as one read-only uint16 array of shape (3, 128, 128) (a copy of them).");
  elevel.def("__repr__", [](const edit_level& l) {
    return "<mavpack.EditLevel " + std::to_string(l.slot) + " '" + level_name(edit_record(l)) + "'>";
  });

  py::class_<edit_file, std::shared_ptr<edit_file>> edit(
      m, "Edit",
      "A level file locked for editing by mavpack.edit(). Written when its with-block ends without an exception "
      "(each plane stored as it was, untouched levels and trailing data byte for byte, the old file kept as the "
      "backup says); nothing is written when the block raises or the edit changes nothing.");
  file_properties(edit);
  auto edit_level_at = [](const std::shared_ptr<edit_file>& f, int slot) {
    f->used_slot(slot);
    return edit_level{f, slot};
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
           "The level in slot (0..99); KeyError when the slot is empty, IndexError outside 0..99.")
      .def(
          "__setitem__",
          [](edit_file& f, int slot, const py::object& value) {
            checked_slot(slot);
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
      .def("__delitem__", &edit_file::clear, py::arg("slot"), "Empties a used slot; KeyError when it is empty.")
      .def(
          "__contains__",
          [](const edit_file& f, int slot) {
            return slot >= 0 && slot < max_levels && f.slots()[slot].what != slot_state::kind::empty;
          },
          py::arg("slot"), "Whether slot holds a level in the edit.")
      .def(
          "__iter__",
          [](const std::shared_ptr<edit_file>& f) {
            std::vector<edit_level> out;
            for (int s : f->used_levels()) out.push_back({f, s});
            return py::iter(py::cast(out));
          },
          "The used levels, in slot order.")
      .def("new_level", &edit_file::new_level, py::arg("slot"), py::kw_only(), py::arg("name"), py::arg("rlew_tag"),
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
      .def("__repr__", [](const edit_file& f) { return "<mavpack.Edit '" + f.path() + "'>"; });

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
