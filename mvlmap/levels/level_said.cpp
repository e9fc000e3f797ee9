/*
 * Works out, slot by slot, what an edit will do, then reports it once the outcome is known. The
 * planning functions compare a change with the level still in the locked file, so they have to run
 * before the edit is applied. Their entries then go to say_applied(), which keeps, rewrites or
 * drops them according to the edit's status.
 */
#include "levels/level_said.hpp"

#include "mavpack/level_diff.hpp"

using namespace mavpack;

namespace mvlmap {

edit_said said_if_it_changes(const locked_level_file& f, const slot_change& c, edit_said changed) {
  level_edit alone;
  alone.changes.push_back(c);
  // Change c is tried in an edit of its own, so other changes in the same request can't affect the
  // answer for this slot.
  if (!replacement_changes_file(f, alone)) changed.kind = said_kind::unchanged;
  return changed;
}

namespace {

// The words of a plane of put_planes, stored little-endian.
std::vector<std::uint16_t> words_of(const std::vector<std::uint8_t>& raw) {
  // An odd last byte is dropped: 5 bytes give 2 words. The bytes 0x34 0x12 become the word 0x1234.
  std::vector<std::uint16_t> words(raw.size() / 2);
  for (std::size_t k = 0; k < words.size(); ++k)
    words[k] = static_cast<std::uint16_t>(raw[2 * k] | (raw[2 * k + 1] << 8));
  return words;
}

void note_record_change(const record_change& r, edit_said& s) {
  switch (r.field) {
    case record_field::name: s.name = true; break;
    case record_field::rlew_tag: s.tag = true; break;
    case record_field::specials: s.specials = true; break;
    // The name's bytes come with its text; the rest only with stored fields.
    case record_field::name_hex:
    case record_field::used:
    case record_field::crc: break;
  }
}

}  // namespace

edit_said said_of_new_planes(locked_level_file& f, const slot_change& c) {
  edit_said s;
  s.file = f.path();
  s.slot = c.slot;
  const MVLMAP& old = f.header().levels[c.slot];
  // An empty slot has no level to compare with, so it is settled before any plane is read.
  if (!level_used(old)) {
    s.kind = said_kind::added;
    return s;
  }
  const put_planes& put = std::get<put_planes>(c.change);
  const level_words before{old, read_level_planes(f.reading(), c.slot)};
  level_words after{put.record, {}};
  after.planes.level = c.slot;
  for (int p = 0; p < num_planes; ++p) {
    after.planes.planes[p].ok = true;
    after.planes.planes[p].words = words_of(put.raw[p]);
  }
  level_diff_options options;
  options.max_changes = 0;
  const slot_diff d = diff_level_words(c.slot, &before, &after, options);
  // No difference in content can still mean different stored bytes, so stored_anew is only
  // provisional: said_if_it_changes() lowers it to unchanged when the file would stay as it is.
  if (!d.differs()) {
    s.kind = said_kind::stored_anew;
    return said_if_it_changes(f, c, s);
  }
  s.kind = said_kind::changed;
  for (int p = 0; p < num_planes; ++p) {
    s.planes[p].cells = d.planes[p].cells;
    s.planes[p].unreadable = d.planes[p].problem[0].any();
  }
  for (const record_change& r : d.record) note_record_change(r, s);
  return s;
}

void say_applied(edit_status status, const std::string& file, const std::vector<edit_said>& planned,
                 command_result& out) {
  switch (status) {
    case edit_status::written: out.said.insert(out.said.end(), planned.begin(), planned.end()); return;
    case edit_status::unchanged:
      // Each entry is copied because its kind is overwritten while planned stays const.
      for (edit_said s : planned) {
        s.kind = said_kind::unchanged;
        out.said.push_back(std::move(s));
      }
      out.said.push_back(file_said(said_kind::file_unchanged, file));
      return;
    case edit_status::refused:
    case edit_status::failed: return;
  }
}

}  // namespace mvlmap
