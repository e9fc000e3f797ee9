// The library's edit on small level files the input describes, with a
// sequence of changes (new planes, new records, cleared slots, levels copied
// from another file or from the file itself) on slots the input picks. Each
// outcome is checked with the target's own reader (level_model.hpp): a
// refused edit, or one that changes nothing, leaves the file and its
// directory as they were; a written one holds every untouched level and the
// trailing data byte for byte, each change as asked (new planes expanding to
// what was put, kept where they were stored that way, else the canonical
// stream or raw), the planes back to back after the header, and the old file
// as the backup.
#include <dirent.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "level_edit_internal.hpp"
#include "level_model.hpp"
#include "model_record.hpp"
#include "scratch_files.hpp"

using namespace mavpack;

namespace {

using model::bytes;
using model::expect;

using fuzz::names_in;
using fuzz::slurp;
using fuzz::spill;
using fuzz::to_library;

std::string dir;

// What the model expects of one change.
struct expected_change {
  bool problem = false;  // the edit must be refused
  bool changes = true;   // it alters the file
  // put_planes: the words put and how each plane must end up stored.
  std::array<model::words, model::planes> put;
  std::array<bytes, model::planes> stored;
  check_value_fate fate = check_value_fate::untouched;
  // The record fields the slot must have; for an empty result, the whole record.
  model::record rec;
  const model::file* from = nullptr;  // copy_level: the file and slot the stored planes come from
  int from_slot = 0;
};

// Whether a stored plane holds words w as asked (compressed or not) under
// stream tag `tag`, so that it keeps its bytes.
bool kept_as_stored(const model::file& f, int slot, int p, const model::words& w, bool compress,
                    std::uint16_t tag) {
  const model::record& old = f.rec[slot];
  if (old.used == 0) return false;
  const bytes s = model::stored(f, slot, p);
  if (s.size() == model::raw_bytes)
    return s == model::raw_of_words(w) && (!compress || model::canonical(w, tag).size() >= model::raw_bytes);
  const std::optional<model::words> was = model::plane(f, slot, p);
  return compress && old.stream_tag() == tag && was && *was == w;
}

// A put_planes change on the slot, from the input, and what it must give.
put_planes make_put(model::input& in, const model::file& f, int slot, expected_change& x) {
  const model::record& old = f.rec[slot];
  model::record asked = old;
  if (old.used == 0 || in.one_in(4)) {
    asked = model::record{};
    asked.used = 1;
    asked.tag = model::make_tag(in);
    asked.name = model::make_name(in);
  }
  if (in.one_in(6)) asked.tag = model::make_tag(in);
  if (in.one_in(5)) asked.crc = in.u32();
  if (in.one_in(6)) asked.specials = in.byte();
  if (in.one_in(20)) asked.used = 0;
  put_planes r;
  r.record = to_library(asked);
  r.check = in.one_in(3) ? check_value_rule::exact : check_value_rule::follow_planes;
  bool compress[model::planes] = {};
  for (int p = 0; p < model::planes; ++p) {
    std::optional<model::words> was = old.used != 0 ? model::plane(f, slot, p) : std::nullopt;
    model::words w;
    const std::size_t how = in.below(4);
    if (was && how == 0) {
      w = *was;
    } else if (was && how == 1) {
      w = *was;
      for (std::size_t k = 1 + in.below(4); k > 0; --k) w[in.u16() % w.size()] = in.u16();
    } else {
      w = model::make_words(in, asked.stream_tag());
    }
    r.storage[p] = in.one_in(2) ? plane_storage::compressed : plane_storage::raw;
    compress[p] = r.storage[p] == plane_storage::compressed;
    r.raw[p] = model::raw_of_words(w);
    if (in.one_in(40)) r.raw[p].pop_back();
    x.put[p] = std::move(w);
  }
  // A plane to be compressed anew records a tag below 0x500 as 0xBEEF, and
  // every compressed plane of the level is then coded with it.
  x.rec = asked;
  for (int p = 0; p < model::planes; ++p)
    if (compress[p] && asked.tag < 0x500 && !kept_as_stored(f, slot, p, x.put[p], true, asked.stream_tag()))
      x.rec.tag = 0xBEEF;
  const std::uint16_t tag = x.rec.stream_tag();
  bool kept_all = old.used != 0;
  for (int p = 0; p < model::planes; ++p) {
    const bool keep = kept_as_stored(f, slot, p, x.put[p], compress[p], tag);
    const bytes canonical = model::canonical(x.put[p], tag);
    if (keep)
      x.stored[p] = model::stored(f, slot, p);
    else
      x.stored[p] = compress[p] && canonical.size() < model::raw_bytes ? canonical : model::raw_of_words(x.put[p]);
    kept_all = kept_all && keep;
  }
  if (asked.used == 0 || r.raw[0].size() != model::raw_bytes || r.raw[1].size() != model::raw_bytes ||
      r.raw[2].size() != model::raw_bytes)
    x.problem = true;
  x.changes = !(kept_all && old.same_fields(asked));
  if (old.used != 0 && !kept_all) {
    const bool follows = r.check == check_value_rule::follow_planes && asked.crc == old.crc &&
                         old.crc == model::check_value(model::stored(f, slot, 2));
    x.fate = follows ? check_value_fate::recomputed : check_value_fate::kept;
    if (follows) x.rec.crc = model::check_value(x.stored[2]);
  }
  return r;
}

put_record make_record(model::input& in, const model::file& f, int slot, expected_change& x) {
  const model::record& old = f.rec[slot];
  model::record asked = old;
  switch (in.below(5)) {
    case 0: asked.name = model::make_name(in); break;
    case 1: asked.crc = in.u32(); break;
    case 2: asked.specials = in.u32(); break;
    case 3: asked.tag = model::make_tag(in); break;
    default:
      if (in.one_in(3)) asked.used = in.byte();
      break;
  }
  x.problem = old.used == 0 || asked.used == 0 || (old.any_compressed() && old.stream_tag() != asked.stream_tag());
  x.changes = !old.same_fields(asked);
  x.rec = asked;
  for (int p = 0; p < model::planes && old.used != 0; ++p) x.stored[p] = model::stored(f, slot, p);
  return put_record{to_library(asked)};
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  dir = fuzz::scratch_folder("edit-fuzz");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  model::input in(data, size);
  const std::string target = dir + "/F.MVL", other = dir + "/S.MVL", bak = dir + "/F.bak";
  // A target that fails the strict checks is refused at once, so it is rare.
  const bytes original = model::build(model::make_file_recipe(in, 40));
  const bytes source_bytes = model::build(model::make_file_recipe(in, 6));
  spill(target, original);
  spill(other, source_bytes);
  const model::file old = *model::parse(original);
  const model::file src = *model::parse(source_bytes);

  null_reporter quiet;
  level_file_opening source = open_level_file(other, quiet);
  level_file_opening self = open_level_file(target, quiet);
  expect(source.file && self.file, "a level file does not open for reading");

  level_edit e;
  std::vector<expected_change> want;
  bool named[model::slots] = {};
  bool refused = false;
  std::vector<int> used;
  for (int s = 0; s < model::slots; ++s)
    if (old.rec[s].used != 0) used.push_back(s);
  for (std::size_t n = in.one_in(16) ? 0 : 1 + in.below(4); n > 0; --n) {
    // Mostly a used slot, and mostly one not named yet: a wrong edit is
    // refused whole, and one in the mix would hide the others.
    int slot = !used.empty() && !in.one_in(3) ? used[in.below(used.size())] : static_cast<int>(in.below(14));
    for (int k = 0; k < 14 && named[slot] && !in.one_in(8); ++k) slot = (slot + 1) % 14;
    if (in.one_in(32)) slot = static_cast<int>(in.below(8)) * 50 - 150;
    expected_change x;
    slot_change c;
    c.slot = slot;
    if (slot < 0 || slot >= model::slots) {
      c.change = clear_slot{};
      refused = true;
    } else {
      refused = refused || named[slot];
      named[slot] = true;
      switch (in.below(4)) {
        case 0: c.change = make_put(in, old, slot, x); break;
        case 1: c.change = make_record(in, old, slot, x); break;
        case 2:
          c.change = clear_slot{};
          x.changes = !(old.rec[slot].same_fields(model::record{}) && old.rec[slot].same_places(model::record{}));
          break;
        default: {
          const bool from_self = in.one_in(3);
          const model::file& f = from_self ? old : src;
          copy_level copy{from_self ? &*self.file : &*source.file, static_cast<int>(in.below(14))};
          if (in.one_in(30)) copy.from = nullptr;
          if (in.one_in(30)) copy.slot = 100;
          c.change = copy;
          if (copy.from == nullptr || copy.slot >= model::slots) {
            x.problem = true;
            break;
          }
          const model::record& r = f.rec[copy.slot];
          x.rec = r;
          x.from = &f;
          x.from_slot = copy.slot;
          x.problem = r.used != 0 && !model::level_sane(f, copy.slot);
          const model::record& o = old.rec[slot];
          if (!r.same_fields(o)) {
            x.changes = true;
          } else if (r.used == 0) {
            x.changes = !r.same_places(o);
          } else {
            x.changes = false;
            for (int p = 0; p < model::planes; ++p)
              x.changes = x.changes || model::stored(f, copy.slot, p) != model::stored(old, slot, p);
          }
          break;
        }
      }
    }
    refused = refused || x.problem;
    e.changes.push_back(std::move(c));
    want.push_back(std::move(x));
  }

  bool strict_ok = true;
  for (int s = 0; s < model::slots; ++s)
    strict_ok = strict_ok && (old.rec[s].used == 0 || model::level_sane(old, s));
  const std::set<std::string> names_before = names_in(dir);
  locked_opening locked = open_locked_level_file(target, check_rules{}, quiet);
  expect(bool(locked.file) == strict_ok, "the strict checks judged the file otherwise");
  if (!locked.file) {
    expect(slurp(target) == original && names_in(dir) == names_before, "a refused opening changed something");
    unlink(target.c_str());
    unlink(other.c_str());
    return 0;
  }
  backup_registry backups;
  const edit_result done = apply_level_edit(*locked.file, e, backups, quiet);
  locked.file.reset();
  expect(slurp(other) == source_bytes, "the file copied from changed");

  bool changes = false;
  for (const expected_change& x : want) changes = changes || x.changes;
  if (refused || !changes) {
    expect(done.status == (refused ? edit_status::refused : edit_status::unchanged),
           refused ? "an edit that must be refused was not" : "an edit that changes nothing was applied");
    expect(refused == (done.refusal != edit_refusal::none), "a refusal gives no reason, or a reason without one");
    expect(slurp(target) == original, "an edit that was not applied changed the file");
    expect(names_in(dir) == names_before, "an edit that was not applied changed the directory");
    unlink(target.c_str());
    unlink(other.c_str());
    return 0;
  }
  expect(done.status == edit_status::written, "an edit that changes the file was not written");
  expect(slurp(bak) == original, "the backup is not the old file");
  std::set<std::string> names_after = names_before;
  names_after.insert("F.bak");
  expect(names_in(dir) == names_after, "the edit left other files in the directory");

  const bytes written = slurp(target);
  const std::optional<model::file> parsed = model::parse(written);
  expect(parsed.has_value(), "the new file has no level file header");
  const model::file& now = *parsed;
  expect(std::memcmp(written.data(), original.data(), 4) == 0, "the signature changed");

  const expected_change* change_of[model::slots] = {};
  for (std::size_t k = 0; k < e.changes.size(); ++k) change_of[e.changes[k].slot] = &want[k];
  std::uint64_t next_plane = model::header_bytes;
  for (int s = 0; s < model::slots; ++s) {
    const model::record& got = now.rec[s];
    const model::record& was = old.rec[s];
    const expected_change* x = change_of[s];
    const slot_change* c = nullptr;
    for (const slot_change& sc : e.changes)
      if (sc.slot == s) c = &sc;
    if (x == nullptr) {
      // Untouched: the record, and a used level's stored planes, as they were.
      expect(got.same_fields(was), "an untouched slot's record changed");
      expect(done.check[s] == check_value_fate::untouched, "an untouched slot's check value has a fate");
      if (was.used == 0) {
        expect(got.same_places(was), "an untouched empty slot's record changed");
        continue;
      }
      for (int p = 0; p < model::planes; ++p)
        expect(model::stored(now, s, p) == model::stored(old, s, p), "an untouched level's plane changed");
    } else if (std::holds_alternative<clear_slot>(c->change)) {
      expect(got.same_fields(model::record{}) && got.same_places(model::record{}), "a cleared slot is not empty");
      continue;
    } else if (const auto* copy = std::get_if<copy_level>(&c->change)) {
      (void)copy;
      expect(got.same_fields(x->rec), "a copied level's record is not its source's");
      if (x->rec.used == 0) {
        expect(got.same_places(x->rec), "a copied empty slot's record is not its source's");
        continue;
      }
      for (int p = 0; p < model::planes; ++p)
        expect(model::stored(now, s, p) == model::stored(*x->from, x->from_slot, p),
               "a copied level's planes are not its source's");
    } else if (std::holds_alternative<put_record>(c->change)) {
      expect(got.same_fields(x->rec), "a new record is not as asked");
      for (int p = 0; p < model::planes; ++p)
        expect(model::stored(now, s, p) == x->stored[p], "a new record moved its level's planes");
    } else {
      expect(got.same_fields(x->rec), "new planes' record (or check value) is not as asked");
      expect(done.check[s] == x->fate, "the check value's fate is reported otherwise");
      for (int p = 0; p < model::planes; ++p) {
        expect(model::plane(now, s, p) == x->put[p], "a new plane does not expand to what was put");
        expect(model::stored(now, s, p) == x->stored[p], "a new plane is not stored as asked");
      }
    }
    // Used levels lie back to back after the header, in slot order.
    for (int p = 0; p < model::planes; ++p) {
      expect(got.start[p] == next_plane, "the new file's planes are not back to back");
      next_plane += got.length[p];
    }
  }
  const bytes tail = model::trailing(old);
  expect(model::trailing(now) == tail, "the trailing data changed");
  expect(written.size() == next_plane + tail.size(), "the new file holds more than its levels and trailing data");

  unlink(bak.c_str());
  unlink(target.c_str());
  unlink(other.c_str());
  return 0;
}
