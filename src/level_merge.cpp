// The three-way merge of level files: each side's slot compared with the
// base by what a person changes (used or not, name, specials, words), never
// by how it is stored.
#include "mavpack/level_merge.hpp"

#include <optional>
#include <utility>

namespace mavpack {

namespace {

using plane_words_t = std::array<std::vector<std::uint16_t>, num_planes>;

// One side's slot as the merge sees it.
struct side_slot {
  bool used = false;
  MVLMAP record{};
  std::string name;
  plane_words_t words;
};

bool same_level(const side_slot& a, const side_slot& b) {
  if (a.used != b.used) return false;
  return !a.used || (a.name == b.name && a.record.MapSpecials == b.record.MapSpecials && a.words == b.words);
}

// A slot of a file read; false with the fault in plan when a plane cannot be.
bool read_side(level_file* f, int slot, merge_side side, side_slot& out, merge_plan& plan) {
  if (f == nullptr || !level_used(f->level(slot))) return true;
  out.used = true;
  out.record = f->level(slot);
  out.name = level_name(out.record);
  level_planes lp = read_level_planes(*f, slot);
  for (int p = 0; p < num_planes; ++p) {
    plane_data& d = lp.planes[p];
    if (!d.ok) {
      plan.fault = merge_fault::plane_unreadable;
      plan.fault_side = side;
      plan.fault_slot = slot;
      plan.fault_plane = p;
      plan.problem = {d.fault, d.check, stream_tag(out.record)};
      return false;
    }
    out.words[p] = std::move(d.words);
  }
  return true;
}

// The merged value of one field or cell; false when both changed it otherwise.
template <typename T>
bool merge_value(const T& base, const T& ours, const T& theirs, T& out) {
  if (ours == base || ours == theirs) {
    out = theirs;
    return true;
  }
  out = ours;
  return theirs == base;
}

// The level both sides changed, merged into `merged` (ours' record, merged
// name and specials, merged words); the conflicts into c.
void merge_fields_and_cells(const side_slot (&s)[3], const merge_options& options, side_slot& merged,
                            slot_conflict& c) {
  merged = s[1];
  if (!merge_value(s[0].name, s[1].name, s[2].name, merged.name)) {
    field_conflict f{record_field::name, {s[0].name, s[1].name, s[2].name}, {}};
    c.fields.push_back(std::move(f));
  } else {
    const MVLMAP& from = merged.name == s[1].name ? s[1].record : s[2].record;
    std::copy(std::begin(from.Name), std::end(from.Name), std::begin(merged.record.Name));
  }
  const std::uint32_t sp[3] = {s[0].record.MapSpecials, s[1].record.MapSpecials, s[2].record.MapSpecials};
  if (!merge_value(sp[0], sp[1], sp[2], merged.record.MapSpecials))
    c.fields.push_back({record_field::specials, {}, {sp[0], sp[1], sp[2]}});
  for (int p = 0; p < num_planes; ++p) {
    plane_conflict pc{p, 0, {}};
    std::vector<std::uint16_t>& w = merged.words[p];
    for (std::uint32_t i = 0; i < plane_words; ++i) {
      const std::uint16_t b = s[0].words[p][i], o = s[1].words[p][i], t = s[2].words[p][i];
      if (merge_value(b, o, t, w[i])) continue;
      if (pc.first.size() < options.max_cells)
        pc.first.push_back({static_cast<int>(i % map_side), static_cast<int>(i / map_side), b, o, t});
      ++pc.cells;
    }
    if (pc.cells != 0) c.planes.push_back(std::move(pc));
  }
}

// The change of OURS' used slot that gives it `merged`'s name, specials and
// words, stored as OURS stores it; none when it has them already.
std::optional<slot_change> change_to(int slot, const side_slot& ours, const side_slot& merged) {
  if (merged.words == ours.words) {
    if (merged.name == ours.name && merged.record.MapSpecials == ours.record.MapSpecials) return std::nullopt;
    return slot_change{slot, put_record{merged.record}};
  }
  return slot_change{slot, new_planes(merged.record, merged.words,
                                      storage_for(import_storage::as_stored, &ours.record))};
}

// The change of OURS that gives it THEIRS' level, which only THEIRS changed.
std::optional<slot_change> take_theirs(int slot, level_file& theirs, const side_slot (&s)[3]) {
  if (!s[2].used) return slot_change{slot, clear_slot{}};
  if (!s[1].used) return slot_change{slot, copy_level{&theirs, slot}};
  side_slot merged = s[1];
  merged.name = s[2].name;
  std::copy(std::begin(s[2].record.Name), std::end(s[2].record.Name), std::begin(merged.record.Name));
  merged.record.MapSpecials = s[2].record.MapSpecials;
  merged.words = s[2].words;
  return change_to(slot, s[1], merged);
}

void merge_slot(level_file& theirs, int slot, const side_slot (&s)[3], const merge_options& options,
                merge_plan& plan) {
  const bool ours_changed = !same_level(s[0], s[1]);
  const bool theirs_changed = !same_level(s[0], s[2]);
  if (!theirs_changed || same_level(s[1], s[2])) return;
  std::optional<slot_change> change;
  slot_conflict c;
  c.slot = slot;
  if (!ours_changed) {
    change = take_theirs(slot, theirs, s);
  } else if (!s[1].used || !s[2].used) {
    c.kind = s[1].used ? slot_conflict_kind::emptied_by_theirs : slot_conflict_kind::emptied_by_ours;
    plan.conflicts.push_back(std::move(c));
  } else if (!s[0].used) {
    c.kind = slot_conflict_kind::added_by_both;
    plan.conflicts.push_back(std::move(c));
  } else {
    side_slot merged;
    merge_fields_and_cells(s, options, merged, c);
    if (!c.fields.empty() || !c.planes.empty())
      plan.conflicts.push_back(std::move(c));
    else
      change = change_to(slot, s[1], merged);
  }
  if (change) plan.edit.changes.push_back(std::move(*change));
}

bool read_trailing_of(level_file* f, merge_side side, std::vector<std::uint8_t>& out, merge_plan& plan) {
  if (f == nullptr) return true;
  std::string bytes;
  int err = 0;
  if (!f->read_trailing(bytes, &err)) {
    plan.fault = merge_fault::trailing_unreadable;
    plan.fault_side = side;
    plan.fault_err = err;
    return false;
  }
  out.assign(bytes.begin(), bytes.end());
  return true;
}

void merge_trailing(level_file* base, level_file& ours, level_file& theirs, merge_plan& plan) {
  std::vector<std::uint8_t> t[3];
  if (!read_trailing_of(base, merge_side::base, t[0], plan) ||
      !read_trailing_of(&ours, merge_side::ours, t[1], plan) ||
      !read_trailing_of(&theirs, merge_side::theirs, t[2], plan))
    return;
  std::vector<std::uint8_t> merged;
  plan.trailing_conflict = !merge_value(t[0], t[1], t[2], merged);
  if (merged != t[1]) plan.trailing = std::move(merged);
}

}  // namespace

merge_plan plan_merge(level_file* base, level_file& ours, level_file& theirs, const merge_options& options) {
  merge_plan plan;
  level_file* files[3] = {base, &ours, &theirs};
  for (int slot = 0; slot < max_levels && plan.fault == merge_fault::none; ++slot) {
    side_slot s[3];
    bool read = true;
    for (int k = 0; k < 3 && read; ++k) read = read_side(files[k], slot, static_cast<merge_side>(k), s[k], plan);
    if (read) merge_slot(theirs, slot, s, options, plan);
  }
  if (plan.fault == merge_fault::none) merge_trailing(base, ours, theirs, plan);
  // A merge that cannot compare everything gives no plan at all.
  if (plan.fault != merge_fault::none) {
    plan.edit = {};
    plan.trailing.reset();
    plan.conflicts.clear();
    plan.trailing_conflict = false;
  }
  return plan;
}

}  // namespace mavpack
