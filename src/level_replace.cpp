#include "level_replace.hpp"

#include <cstring>
#include <memory>
#include <new>

#include "messages.hpp"
#include "rle.hpp"
#include "tmp_file.hpp"

namespace {

std::uint16_t tag_of(std::uint32_t tag) { return static_cast<std::uint16_t>(tag & 0xFFFF); }

struct buffers {
  std::unique_ptr<std::uint8_t[]> stored{new (std::nothrow) std::uint8_t[raw_plane_size]};
  std::unique_ptr<std::uint8_t[]> packed{new (std::nothrow) std::uint8_t[raw_plane_size]};
  std::unique_ptr<std::uint8_t[]> check{new (std::nothrow) std::uint8_t[raw_plane_size]};
  bool ok() const { return stored && packed && check; }
};

// Appends length bytes and records where they went.
bool append_plane(filehdr& out, int lvl, int plane, const std::uint8_t* data, std::uint32_t length) {
  MVLMAP& m = out.levels[lvl];
  m.planestart[plane] = static_cast<std::uint32_t>(out.stream->tell());
  m.planelength[plane] = length;
  return out.stream->write_block(data, length);
}

// A level that is not replaced keeps its record and its stored bytes.
bool copy_level(const filehdr& in, filehdr& out, int lvl, buffers& buf) {
  const MVLMAP& m = in.levels[lvl];
  out.levels[lvl] = m;
  if (m.used == 0) return true;
  for (int p = 0; p < num_planes; ++p) {
    if (!read_mvl_plane(*in.stream, buf.stored.get(), m.planestart[p], m.planelength[p]) ||
        !append_plane(out, lvl, p, buf.stored.get(), m.planelength[p]))
      return false;
  }
  return true;
}

// True when plane p of the input's slot already stores `raw` the way it is
// asked for, so that its bytes can stay as they are.
bool stored_as_asked(const filehdr& in, const level_replacement& r, int p, buffers& buf) {
  const MVLMAP& m = in.levels[r.slot];
  if (m.used == 0) return false;
  const std::uint32_t length = m.planelength[p];
  const bool stored_raw = length == raw_plane_size;
  if (!stored_raw && (!r.compress[p] || tag_of(m.RLEWtag) != tag_of(r.record.RLEWtag))) return false;
  if (!read_mvl_plane(*in.stream, buf.stored.get(), m.planestart[p], length)) return false;
  if (stored_raw) {
    if (std::memcmp(buf.stored.get(), r.planes[p], raw_plane_size) != 0) return false;
    // Asked to compress, a plane that would not get shorter stays raw.
    std::uint16_t newsize = 0;
    return !r.compress[p] ||
           !RLEW_Compress(r.planes[p], buf.packed.get(), raw_plane_size, tag_of(r.record.RLEWtag), &newsize);
  }
  return RLEW_Expand(buf.stored.get(), buf.check.get(), static_cast<std::uint16_t>(length),
                     raw_plane_size, tag_of(m.RLEWtag)) &&
         std::memcmp(buf.check.get(), r.planes[p], raw_plane_size) == 0;
}

// Appends the slot's planes and fills its record; `fate` says what became of
// its check value. False after reporting when a compressed plane fails to
// verify, or when a read or write fails.
bool write_new_planes(const filehdr& in, filehdr& out, const level_replacement& r, buffers& buf,
                      check_value_fate& fate, reporter& rep) {
  out.levels[r.slot] = r.record;
  const std::uint16_t tag = tag_of(r.record.RLEWtag);
  const MVLMAP& old = in.levels[r.slot];
  constexpr int last = num_planes - 1;
  // Whether the stored check value is the one the old planes give.
  bool check_follows = false;
  if (old.used != 0) {
    if (!read_mvl_plane(*in.stream, buf.stored.get(), old.planestart[last], old.planelength[last])) return false;
    check_follows = fold_check_value(0, buf.stored.get(), old.planelength[last]) == old.CRC;
  }
  bool changed = false;
  std::uint32_t new_check = 0;
  for (int p = 0; p < num_planes; ++p) {
    const std::uint8_t* data = r.planes[p];
    std::uint32_t length = raw_plane_size;
    std::uint16_t newsize = 0;
    if (stored_as_asked(in, r, p, buf)) {
      data = buf.stored.get();
      length = old.planelength[p];
    } else if (r.compress[p] && RLEW_Compress(r.planes[p], buf.packed.get(), raw_plane_size, tag, &newsize)) {
      changed = true;
      // Read back as a reader of the file would, before it is kept.
      switch (check_compressed_plane(buf.packed.get(), newsize, r.planes[p], tag, buf.check.get())) {
        case verify_result::expand_failed:
          say_at(rep, msg_level::error, r.slot, p, "Level %d plane %d: Expand failed", r.slot, p);
          return false;
        case verify_result::compare_failed:
          say_at(rep, msg_level::error, r.slot, p, "Level %d plane %d: Verify failed", r.slot, p);
          return false;
        case verify_result::ok:
          break;
      }
      data = buf.packed.get();
      length = newsize;
    } else {
      // Stored raw when asked so, or when compressing would not make it shorter.
      changed = true;
    }
    if (p == last) new_check = fold_check_value(0, data, length);
    if (!append_plane(out, r.slot, p, data, length)) return false;
  }
  if (changed && old.used != 0) {
    fate = check_follows ? check_value_fate::recomputed : check_value_fate::kept;
    if (check_follows) out.levels[r.slot].CRC = new_check;
  }
  return true;
}

}  // namespace

bool rewrite_level_file(filehdr& in_hdr, const std::string& infile, const level_writer& write,
                        backup_registry& backups, reporter& rep, const replace_options& options) {
  // Refused before any work: the new file could not take the input's place.
  if (!backup_possible(infile, in_hdr.opened, options.backup, backups, rep)) return false;
  std::unique_ptr<tmp_file> tmp = tmp_file::create(infile, in_hdr.opened, rep, options.naming);
  if (!tmp) return false;
  filehdr_ptr out_hdr = make_filehdr();
  if (!out_hdr) {
    say(rep, msg_level::out_of_memory, "%s", msg::out_of_memory);
    return false;
  }
  // Written through at once, so that a full disk shows here and not as a
  // failure of the first plane.
  if (!put_mvl_header(*out_hdr, tmp->stream()) || !tmp->stream().flush()) {
    report_stream_failure(tmp->stream(), tmp->name(), rep);
    say(rep, msg_level::error, "Failed to write header to temp file");
    return false;
  }
  out_hdr->stream = tmp->release_stream();
  bool res = write(*out_hdr);
  if (res) {
    std::size_t n = strnlen(in_hdr.sig, sizeof in_hdr.sig);
    std::memcpy(out_hdr->sig, in_hdr.sig, n);
    out_hdr->version = in_hdr.version;
    res = update_mvl_header(*out_hdr->stream, *out_hdr) && out_hdr->stream->flush();
  }
  if (!res) {
    report_stream_failure(*in_hdr.stream, infile, rep);
    report_stream_failure(*out_hdr->stream, tmp->name(), rep);
    return false;
  }
  tmp->adopt_stream(std::move(out_hdr->stream));
  delete_filehdr(std::move(out_hdr));
  return tmp->commit(in_hdr.opened, rep) && tmp->replace(infile, in_hdr.opened, backups, rep, options.backup);
}

bool replacement_changes_file(const filehdr& in, const level_replacement& r) {
  const MVLMAP& old = in.levels[r.slot];
  const MVLMAP& rec = r.record;
  if (old.used == 0 || old.used != rec.used || old.CRC != rec.CRC || old.RLEWtag != rec.RLEWtag ||
      old.MapSpecials != rec.MapSpecials || std::memcmp(old.Name, rec.Name, sizeof old.Name) != 0)
    return true;
  buffers buf;
  if (!buf.ok()) return true;  // replace_level says so
  for (int p = 0; p < num_planes; ++p)
    if (!stored_as_asked(in, r, p, buf)) return true;
  return false;
}

level_replaced replace_level(filehdr& in, const std::string& infile, const level_replacement& r,
                             backup_registry& backups, reporter& rep, const replace_options& options) {
  level_replaced res;
  buffers buf;
  if (!buf.ok()) {
    say(rep, msg_level::out_of_memory, "%s", msg::out_of_memory);
    return res;
  }
  res.ok = rewrite_level_file(
      in, infile,
      [&](filehdr& out) {
        for (int lvl = 0; lvl < max_levels; ++lvl) {
          const bool ok = lvl == r.slot ? write_new_planes(in, out, r, buf, res.check, rep) : copy_level(in, out, lvl, buf);
          if (!ok) return false;
        }
        return copy_extra(in, out, buf.stored.get(), rep);
      },
      backups, rep, options);
  if (!res.ok) res.check = check_value_fate::untouched;
  return res;
}
