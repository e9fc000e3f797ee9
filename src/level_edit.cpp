#include "level_edit_internal.hpp"

#include <cstring>
#include <memory>
#include <new>
#include <optional>

#include "level_write.hpp"
#include "messages.hpp"
#include "rle/internal.hpp"

namespace mavpack {

namespace {

struct buffers {
  std::unique_ptr<std::uint8_t[]> stored{new (std::nothrow) std::uint8_t[raw_plane_size]};
  std::unique_ptr<std::uint8_t[]> packed{new (std::nothrow) std::uint8_t[raw_plane_size]};
  std::unique_ptr<std::uint8_t[]> check{new (std::nothrow) std::uint8_t[raw_plane_size]};
  std::unique_ptr<std::uint8_t[]> kept{new (std::nothrow) std::uint8_t[raw_plane_size]};
  bool ok() const { return stored && packed && check && kept; }
};

// Leaves out the plane starts and lengths, because a rewrite may move a level's planes without
// changing the level.
bool same_record(const MVLMAP& a, const MVLMAP& b) {
  return a.used == b.used && a.CRC == b.CRC && a.RLEWtag == b.RLEWtag && a.MapSpecials == b.MapSpecials &&
         std::memcmp(a.Name, b.Name, sizeof a.Name) == 0;
}

// Matters for slots without a used level: their start and length fields have no plane bytes behind
// them that could be compared instead.
bool same_planes(const MVLMAP& a, const MVLMAP& b) {
  return std::memcmp(a.planestart, b.planestart, sizeof a.planestart) == 0 &&
         std::memcmp(a.planelength, b.planelength, sizeof a.planelength) == 0;
}

bool any_compressed(const MVLMAP& m) {
  for (auto len : m.planelength)
    if (!stored_raw(len)) return true;
  return false;
}

// Appends length bytes and records where they went.
bool append_plane(filehdr& out, int lvl, int plane, const std::uint8_t* data, std::uint32_t length) {
  MVLMAP& m = out.levels[lvl];
  // The start must be taken before the write moves the position: a 300 byte plane appended at 5000
  // gets start 5000, and the next plane gets 5300.
  m.planestart[plane] = static_cast<std::uint32_t>(out.stream->tell());
  m.planelength[plane] = length;
  return out.stream->write_block(data, length);
}

// A used level's stored planes, byte for byte, under `record`.
bool append_stored(const filehdr& in, filehdr& out, int lvl, const MVLMAP& record, buffers& buf) {
  const MVLMAP& m = in.levels[lvl];
  // The starts and lengths in record may be out of date, since append_plane overwrites them plane
  // by plane. The reads use the input's own record for the same reason.
  out.levels[lvl] = record;
  for (int p = 0; p < num_planes; ++p) {
    if (!read_mvl_plane(*in.stream, buf.stored.get(), m.planestart[p], m.planelength[p]) ||
        !append_plane(out, lvl, p, buf.stored.get(), m.planelength[p]))
      return false;
  }
  return true;
}

// A level that is not changed keeps its record and its stored bytes.
bool keep_level(const filehdr& in, filehdr& out, int lvl, buffers& buf) {
  const MVLMAP& m = in.levels[lvl];
  if (!level_used(m)) {
    // An unused slot has no planes to write, but its other fields are carried over as they were.
    out.levels[lvl] = m;
    return true;
  }
  return append_stored(in, out, lvl, m, buf);
}

// A plane given no bytes: it keeps the words its slot stores.
bool kept_plane(const put_planes& r, int p) { return r.raw[p].empty(); }

// True when plane p of the input's slot already stores `raw` the way it is
// asked for under stream tag `tag`, so that its bytes can stay as they are
// (read into buf.stored). A kept plane stays unless it is a stream of
// another tag.
bool stored_as_asked(const filehdr& in, int slot, const put_planes& r, int p, std::uint16_t tag, buffers& buf) {
  const MVLMAP& m = in.levels[slot];
  if (!level_used(m)) return false;
  const bool compress = r.storage[p] == plane_storage::compressed;
  const std::uint32_t length = m.planelength[p];
  const bool is_raw = stored_raw(length);
  if (kept_plane(r, p))
    return (is_raw || stream_tag(m) == tag) &&
           read_mvl_plane(*in.stream, buf.stored.get(), m.planestart[p], length);
  if (!is_raw && (!compress || stream_tag(m) != tag)) return false;
  if (!read_mvl_plane(*in.stream, buf.stored.get(), m.planestart[p], length)) return false;
  if (is_raw) {
    if (std::memcmp(buf.stored.get(), r.raw[p].data(), raw_plane_size) != 0) return false;
    // Asked to compress, a plane that would not get shorter stays raw.
    std::uint16_t newsize = 0;
    return !compress || !RLEW_Compress(r.raw[p].data(), buf.packed.get(), raw_plane_size, tag, &newsize);
  }
  return RLEW_Verify(buf.stored.get(), static_cast<std::uint16_t>(length), r.raw[p].data(), raw_plane_size,
                     stream_tag(m));
}

// The record new planes go under: the one asked for, but that a plane to
// be coded anew as compressed takes the tag through recorded_rlewtag. The
// rule is the format's for planes a writer compresses; planes kept as they
// are stored keep the tag they were coded with.
MVLMAP recorded_record(const filehdr& in, int slot, const put_planes& r, buffers& buf) {
  MVLMAP record = r.record;
  const std::uint32_t tag = recorded_rlewtag(r.record.RLEWtag);
  for (int p = 0; p < num_planes && tag != record.RLEWtag; ++p)
    if (r.storage[p] == plane_storage::compressed && !kept_plane(r, p) &&
        !stored_as_asked(in, slot, r, p, stream_tag(r.record), buf))
      record.RLEWtag = tag;
  return record;
}

// Plane p of the slot as it is to be written, into *data and *length: its
// stored bytes when they stay, else the words coded anew (compressed as
// asked, or raw when that would not be shorter), *changed then set. A kept
// plane coded anew is the expansion of its stream. False after reporting
// when that fails, when a new stream does not read back, or a read fails.
bool plane_to_write(const filehdr& in, int slot, const put_planes& r, int p, std::uint16_t tag, buffers& buf,
                    const std::uint8_t** data, std::uint32_t* length, bool* changed, reporter& rep) {
  const MVLMAP& old = in.levels[slot];
  if (stored_as_asked(in, slot, r, p, tag, buf)) {
    *data = buf.stored.get();
    *length = old.planelength[p];
    return true;
  }
  *changed = true;
  const std::uint8_t* raw = r.raw[p].data();
  if (kept_plane(r, p)) {
    // A stream of the old tag, to be coded with the level's new one.
    if (!read_mvl_plane(*in.stream, buf.stored.get(), old.planestart[p], old.planelength[p])) return false;
    if (!RLEW_Expand(buf.stored.get(), buf.kept.get(), static_cast<std::uint16_t>(old.planelength[p]),
                     raw_plane_size, stream_tag(old))) {
      say_at(rep, event_kind::decompress_failed, slot, p);
      return false;
    }
    raw = buf.kept.get();
  }
  std::uint16_t newsize = 0;
  const bool compress = r.storage[p] == plane_storage::compressed || kept_plane(r, p);
  if (compress && RLEW_Compress(raw, buf.packed.get(), raw_plane_size, tag, &newsize)) {
    // Read back as a reader of the file would, before it is kept.
    if (!compressed_plane_reads_back(buf.packed.get(), newsize, raw, tag, buf.check.get(), slot, p, rep))
      return false;
    *data = buf.packed.get();
    *length = newsize;
    return true;
  }
  // Stored raw when asked so, or when compressing would not make it shorter.
  *data = raw;
  *length = raw_plane_size;
  return true;
}

// Appends the slot's new planes and fills its record; `fate` says what
// became of its check value. False after reporting when a compressed plane
// fails to verify, or when a read or write fails.
bool write_new_planes(const filehdr& in, filehdr& out, int slot, const put_planes& r, buffers& buf,
                      check_value_fate& fate, reporter& rep) {
  out.levels[slot] = recorded_record(in, slot, r, buf);
  const std::uint16_t tag = stream_tag(out.levels[slot]);
  const MVLMAP& old = in.levels[slot];
  constexpr int last = num_planes - 1;
  // Whether the stored check value is the one the old planes give.
  bool check_follows = false;
  if (level_used(old)) {
    if (!read_mvl_plane(*in.stream, buf.stored.get(), old.planestart[last], old.planelength[last])) return false;
    check_follows = fold_check_value(0, buf.stored.get(), old.planelength[last]) == old.CRC;
  }
  bool changed = false;
  std::uint32_t new_check = 0;
  for (int p = 0; p < num_planes; ++p) {
    const std::uint8_t* data = nullptr;
    std::uint32_t length = 0;
    if (!plane_to_write(in, slot, r, p, tag, buf, &data, &length, &changed, rep)) return false;
    if (p == last) new_check = fold_check_value(0, data, length);
    if (!append_plane(out, slot, p, data, length)) return false;
  }
  if (changed && level_used(old)) {
    const bool follow = r.check == check_value_rule::follow_planes && check_follows && r.record.CRC == old.CRC;
    fate = follow ? check_value_fate::recomputed : check_value_fate::kept;
    if (follow) out.levels[slot].CRC = new_check;
  }
  return true;
}

// True when the stored planes of `from`'s level equal those of in's slot,
// byte for byte.
bool same_stored_planes(const filehdr& in, int slot, level_file& from, int from_slot, buffers& buf) {
  const MVLMAP& m = in.levels[slot];
  for (int p = 0; p < num_planes; ++p) {
    std::uint32_t length = 0;
    // Lengths are compared first, so that one length serves for both buffers. An unreadable plane
    // counts as different, which sends the edit on to the write, where a failed read is reported.
    if (m.planelength[p] != from.level(from_slot).planelength[p] ||
        !from.read_stored(from_slot, p, buf.packed.get(), &length) ||
        !read_mvl_plane(*in.stream, buf.stored.get(), m.planestart[p], m.planelength[p]) ||
        std::memcmp(buf.stored.get(), buf.packed.get(), length) != 0)
      return false;
  }
  return true;
}

// A copy a change makes, as one: the level copied and the record it goes
// under (the copied level's own unless the change gives one).
struct copy_of_level {
  level_file* from = nullptr;
  int slot = 0;
  const MVLMAP* record = nullptr;  // when the change gives one
};

std::optional<copy_of_level> copy_in(const slot_change& c) {
  if (const auto* copy = std::get_if<copy_level>(&c.change)) return copy_of_level{copy->from, copy->slot, nullptr};
  if (const auto* with = std::get_if<copy_with_record>(&c.change))
    return copy_of_level{with->level.from, with->level.slot, &with->record};
  return std::nullopt;
}

bool change_changes_file(const filehdr& in, const slot_change& c, buffers& buf) {
  const MVLMAP& old = in.levels[c.slot];
  if (const auto* r = std::get_if<put_planes>(&c.change)) {
    if (!level_used(old) || !same_record(old, r->record)) return true;
    for (int p = 0; p < num_planes; ++p)
      if (!stored_as_asked(in, c.slot, *r, p, stream_tag(r->record), buf)) return true;
    return false;
  }
  if (const auto* w = std::get_if<replace_plane_words>(&c.change)) {
    null_reporter quiet;  // the writing says why, when it comes to it
    put_planes r;
    return !words_replaced(in, c.slot, *w, r, quiet) || change_changes_file(in, {c.slot, std::move(r)}, buf);
  }
  if (const auto* r = std::get_if<put_record>(&c.change)) return !same_record(old, r->record);
  if (std::holds_alternative<clear_slot>(c.change)) {
    const MVLMAP empty{};
    return !same_record(old, empty) || !same_planes(old, empty);
  }
  const copy_of_level copy = *copy_in(c);
  const MVLMAP& src = copy.from->level(copy.slot);
  if (!same_record(old, copy.record != nullptr ? *copy.record : src)) return true;
  if (!level_used(src)) return !same_planes(old, src);
  return !same_stored_planes(in, c.slot, *copy.from, copy.slot, buf);
}

// Why `record` cannot stand over the stored planes of `level`, or none.
edit_refusal record_refusal(const MVLMAP& level, const MVLMAP& record) {
  if (!level_used(level)) return edit_refusal::record_needs_used_slot;
  if (!level_used(record)) return edit_refusal::record_must_be_used;
  // The streams were coded with the tag they are read with.
  if (any_compressed(level) && stream_tag(level) != stream_tag(record))
    return edit_refusal::tag_of_compressed_planes;
  return edit_refusal::none;
}

// Why e cannot be applied to in (into res), or false.
bool edit_refused(const filehdr& in, const level_edit& e, edit_result& res) {
  bool named[max_levels] = {};
  for (const slot_change& c : e.changes) {
    const auto refuse = [&](edit_refusal why) {
      res.refusal = why;
      res.refused_slot = c.slot;
      return true;
    };
    if (c.slot < 0 || c.slot >= max_levels) return refuse(edit_refusal::not_a_slot);
    if (named[c.slot]) return refuse(edit_refusal::changed_twice);
    named[c.slot] = true;
    const MVLMAP& old = in.levels[c.slot];
    if (const auto* r = std::get_if<put_planes>(&c.change)) {
      if (!level_used(r->record)) return refuse(edit_refusal::planes_need_used_record);
      for (const auto& plane : r->raw)
        if (plane.size() != raw_plane_size && !(plane.empty() && level_used(old)))
          return refuse(edit_refusal::plane_not_raw_size);
    } else if (const auto* r = std::get_if<put_record>(&c.change)) {
      if (const edit_refusal why = record_refusal(old, r->record); why != edit_refusal::none) return refuse(why);
    } else if (const auto* w = std::get_if<replace_plane_words>(&c.change)) {
      if (!level_used(old) || !words_to_replace_valid(*w)) return refuse(edit_refusal::no_words_to_replace);
    } else if (const std::optional<copy_of_level> copy = copy_in(c)) {
      if (copy->from == nullptr || copy->slot < 0 || copy->slot >= max_levels)
        return refuse(edit_refusal::no_level_to_copy);
      const MVLMAP& src = copy->from->level(copy->slot);
      if (copy->record != nullptr)
        if (const edit_refusal why = record_refusal(src, *copy->record); why != edit_refusal::none)
          return refuse(why);
      for (int p = 0; p < num_planes && level_used(src); ++p)
        if (copy->from->failed_checks(copy->slot, p) != 0) {
          res.from = copy->from->path();
          return refuse(edit_refusal::copied_level_fails_checks);
        }
    }
  }
  return false;
}

bool write_change(const filehdr& in, filehdr& out, const slot_change& c, buffers& buf, edit_result& res,
                  reporter& rep) {
  if (const auto* r = std::get_if<put_planes>(&c.change))
    return write_new_planes(in, out, c.slot, *r, buf, res.check[c.slot], rep);
  if (const auto* w = std::get_if<replace_plane_words>(&c.change)) {
    put_planes r;
    return words_replaced(in, c.slot, *w, r, rep) &&
           write_new_planes(in, out, c.slot, r, buf, res.check[c.slot], rep);
  }
  if (const auto* r = std::get_if<put_record>(&c.change)) return append_stored(in, out, c.slot, r->record, buf);
  if (std::holds_alternative<clear_slot>(c.change)) {
    out.levels[c.slot] = MVLMAP{};
    return true;
  }
  const copy_of_level copy = *copy_in(c);
  const MVLMAP& src = copy.from->level(copy.slot);
  out.levels[c.slot] = copy.record != nullptr ? *copy.record : src;
  if (!level_used(src)) return true;
  for (int p = 0; p < num_planes; ++p) {
    std::uint32_t length = 0;
    if (!copy.from->read_stored(copy.slot, p, buf.stored.get(), &length)) {
      event ev;
      ev.kind = event_kind::copied_plane_unreadable;
      ev.slot = c.slot;
      ev.plane = p;
      ev.path = copy.from->path();
      say(rep, std::move(ev));
      return false;
    }
    if (!append_plane(out, c.slot, p, buf.stored.get(), length)) return false;
  }
  return true;
}

}  // namespace

// Expects an edit that edit_problem accepts: slots are used as indexes and planes compared at full
// size without further checks. Stops at the first change that makes a difference.
bool replacement_changes_file(const locked_level_file& in, const level_edit& e) {
  buffers buf;
  if (!buf.ok()) return true;  // apply_level_edit says so
  for (const slot_change& c : e.changes)
    if (change_changes_file(locked_header(in), c, buf)) return true;
  return false;
}

namespace {

edit_result apply_edit(locked_level_file& in, const level_edit& e, const std::vector<std::uint8_t>* trailing,
                       backup_registry& backups, reporter& rep, const replace_options& options) {
  edit_result res;
  const filehdr& hdr = locked_header(in);
  if (edit_refused(hdr, e, res)) {
    res.status = edit_status::refused;
    return res;
  }
  // Rewriting the same content would only cost the backup of the original.
  if (trailing == nullptr && !replacement_changes_file(in, e)) {
    res.status = edit_status::unchanged;
    return res;
  }
  buffers buf;
  if (!buf.ok()) {
    say(rep, event_kind::out_of_memory);
    return res;
  }
  const slot_change* change_of[max_levels] = {};
  for (const slot_change& c : e.changes) change_of[c.slot] = &c;
  const bool ok = rewrite_level_file(
      in,
      [&](filehdr& out) {
        for (int lvl = 0; lvl < max_levels; ++lvl) {
          const bool done = change_of[lvl] != nullptr ? write_change(hdr, out, *change_of[lvl], buf, res, rep)
                                                      : keep_level(hdr, out, lvl, buf);
          if (!done) return false;
        }
        // From where a reader of the file finds it: in a file without a
        // used level that is the end of the header, not its start.
        return trailing != nullptr ? write_extra(*trailing, out, rep)
                                   : copy_extra(hdr, out, rep, trailing_from::past_header);
      },
      backups, rep, options);
  if (!ok) {
    res.check.fill(check_value_fate::untouched);
    return res;
  }
  res.status = edit_status::written;
  return res;
}

}  // namespace

edit_result apply_level_edit(locked_level_file& in, const level_edit& e, backup_registry& backups, reporter& rep,
                             const replace_options& options) {
  return apply_edit(in, e, nullptr, backups, rep, options);
}

edit_result apply_level_edit(locked_level_file& in, const level_edit& e, const std::vector<std::uint8_t>& trailing,
                             backup_registry& backups, reporter& rep, const replace_options& options) {
  return apply_edit(in, e, &trailing, backups, rep, options);
}

}  // namespace mavpack
