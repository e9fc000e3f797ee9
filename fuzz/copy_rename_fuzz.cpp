// Copies, moves and renames of levels, within a file and from another one,
// made step by step on a slot table as an editing front door makes them
// (each slot empty, or a stored level of one of the files under a record
// of its own), then given to the library's edit as such a door gives them:
// a level in its own slot with another record is put_record, planes given
// the words they hold are put_planes of those words, a level from elsewhere
// is copy_level, or copy_with_record when its record was changed. The
// target's own model (level_model.hpp) builds the file the edit must give,
// byte for byte: every level's record as the table says, its stored planes
// those of the level it came from, back to back in slot order, then the
// trailing data; an edit that changes no slot writes nothing.
#include <dirent.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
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

// What a slot holds as the edit stands.
struct slot_state {
  const model::file* from = nullptr;  // nullptr: empty
  int slot = 0;                       // the level's slot in `from`
  model::record rec;                  // its record fields (planes' places unused)
  bool same_words = false;            // its planes were given the words they hold
};

struct files {
  const model::file& self;
  const model::file& other;
};

// A slot of the table: mostly a used one, now and then any of 0..13.
int pick(model::input& in, const std::array<slot_state, model::slots>& table) {
  std::vector<int> used;
  for (int s = 0; s < 14; ++s)
    if (table[s].from != nullptr) used.push_back(s);
  if (used.empty() || in.one_in(4)) return static_cast<int>(in.below(14));
  return used[in.below(used.size())];
}

// One step on the table, as the input says.
void step(model::input& in, const files& f, std::array<slot_state, model::slots>& table) {
  const int a = pick(in, table), b = static_cast<int>(in.below(14));
  slot_state& at = table[a];
  switch (in.below(8)) {
    case 0:  // copy a's level to b, or move it
    case 1:
      if (at.from == nullptr || a == b) return;
      table[b] = at;
      table[b].same_words = false;
      if (in.one_in(2)) table[a] = slot_state{};
      return;
    case 2:  // copy a level of the other file to b
      if (f.other.rec[a].used == 0) return;
      table[b] = slot_state{&f.other, a, f.other.rec[a], false};
      return;
    case 3:  // a new name, now and then a new check value or specials
    case 4:
      if (at.from == nullptr) return;
      at.rec.name = model::make_name(in);
      if (in.one_in(4)) at.rec.crc = in.u32();
      if (in.one_in(4)) at.rec.specials = in.byte();
      // A new tag: refused over compressed planes, whose streams it would
      // change; planes given their words are new planes under it instead.
      if (in.one_in(16) && !at.same_words) at.rec.tag = model::make_tag(in);
      return;
    case 5: at = slot_state{}; return;
    default:  // the planes of a level in its own slot given the words they hold
      if (at.from != &f.self || at.slot != a || at.rec.tag != f.self.rec[a].tag) return;
      for (int p = 0; p < model::planes; ++p)
        if (!model::plane(f.self, a, p)) return;  // words that cannot be read are not given back
      at.same_words = true;
      return;
  }
}

// The change of one slot, as a front door gives it; false for none.
bool change_of(const files& f, level_file& self, level_file& other, int s, const slot_state& t, slot_change& c) {
  const model::record& was = f.self.rec[s];
  c.slot = s;
  if (t.from == nullptr) {
    c.change = clear_slot{};
    return was.used != 0;
  }
  const MVLMAP record = to_library(t.rec);
  if (t.from == &f.self && t.slot == s) {
    if (t.same_words) {
      std::array<std::vector<std::uint16_t>, num_planes> words;
      for (int p = 0; p < model::planes; ++p) words[p] = *model::plane(f.self, s, p);
      MVLMAP kept = to_library(was);
      for (int p = 0; p < model::planes; ++p) kept.planelength[p] = was.length[p];
      c.change = new_planes(record, words, storage_for(import_storage::as_stored, &kept));
      return true;
    }
    c.change = put_record{record};
    return !was.same_fields(t.rec);
  }
  const copy_level copy{t.from == &f.self ? &self : &other, t.slot};
  if (t.rec.same_fields(t.from->rec[t.slot]))
    c.change = copy;
  else
    c.change = copy_with_record{copy, record};
  return true;
}

// The file the table must give: levels back to back in slot order after
// the header, then the old file's trailing data.
bytes expected_file(const files& f, const std::array<slot_state, model::slots>& table) {
  bytes out(model::header_bytes, 0);
  std::memcpy(out.data(), f.self.data.data(), 8);  // signature and version
  for (int s = 0; s < model::slots; ++s) {
    const slot_state& t = table[s];
    if (t.from == nullptr) continue;
    const std::size_t at = 8 + model::record_bytes * static_cast<std::size_t>(s);
    model::put32(out, at, t.rec.used);
    model::put32(out, at + 4, t.rec.crc);
    model::put32(out, at + 8, t.rec.tag);
    model::put32(out, at + 12, t.rec.specials);
    std::memcpy(&out[at + 40], t.rec.name.data(), t.rec.name.size());
    for (int p = 0; p < model::planes; ++p) {
      const bytes plane = model::stored(*t.from, t.slot, p);
      model::put32(out, at + 16 + 4 * p, static_cast<std::uint32_t>(out.size()));
      model::put32(out, at + 28 + 4 * p, static_cast<std::uint32_t>(plane.size()));
      out.insert(out.end(), plane.begin(), plane.end());
    }
  }
  const bytes tail = model::trailing(f.self);
  out.insert(out.end(), tail.begin(), tail.end());
  return out;
}

// Whether the table leaves slot s as the file has it, record and stored bytes.
bool slot_kept(const files& f, const std::array<slot_state, model::slots>& table, int s) {
  const slot_state& t = table[s];
  const model::record& was = f.self.rec[s];
  if (t.from == nullptr) return was.used == 0;
  if (was.used == 0 || !t.rec.same_fields(was)) return false;
  for (int p = 0; p < model::planes; ++p)
    if (model::stored(*t.from, t.slot, p) != model::stored(f.self, s, p)) return false;
  return true;
}

// Whether the library must refuse the table's edit: a record that changes
// the stream tag of compressed planes, or a copied level that fails its checks.
bool refused(const files& f, const std::array<slot_state, model::slots>& table) {
  for (const slot_state& t : table) {
    if (t.from == nullptr) continue;
    const model::record& r = t.from->rec[t.slot];
    if (r.any_compressed() && r.stream_tag() != t.rec.stream_tag()) return true;
    if (t.from == &f.other && !model::level_sane(f.other, t.slot)) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  dir = fuzz::scratch_folder("copy-fuzz");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The steps from the input's first bytes, so that describing the files
  // cannot use them up; the files from the rest.
  const std::size_t step_bytes = std::min<std::size_t>(size, 48);
  model::input steps(data, step_bytes);
  model::input in(data + step_bytes, size - step_bytes);
  const std::string target = dir + "/F.MVL", source = dir + "/S.MVL", bak = dir + "/F.bak";
  // The target must pass the strict checks to be edited; the other file
  // may hold a level that fails them, which a copy of it is refused for.
  const bytes original = model::build(model::make_file_recipe(in, 0));
  const bytes source_bytes = model::build(model::make_file_recipe(in, 8));
  spill(target, original);
  spill(source, source_bytes);
  const model::file self_model = *model::parse(original);
  const model::file other_model = *model::parse(source_bytes);
  const files f{self_model, other_model};

  std::array<slot_state, model::slots> table{};
  for (int s = 0; s < model::slots; ++s)
    if (f.self.rec[s].used != 0) table[s] = slot_state{&f.self, s, f.self.rec[s], false};
  for (std::size_t n = 1 + steps.below(8); n > 0; --n) step(steps, f, table);

  null_reporter quiet;
  level_file_opening other = open_level_file(source, quiet);
  expect(bool(other.file), "a level file does not open for reading");
  locked_opening locked = open_locked_level_file(target, check_rules{}, quiet);
  expect(bool(locked.file), "a file that passes the checks cannot be edited");
  level_edit e;
  for (int s = 0; s < model::slots; ++s) {
    slot_change c;
    if (change_of(f, locked.file->reading(), *other.file, s, table[s], c)) e.changes.push_back(std::move(c));
  }
  bool changes = false;
  for (int s = 0; s < model::slots; ++s) changes = changes || !slot_kept(f, table, s);
  const bool refuse = refused(f, table);

  const std::set<std::string> names_before = names_in(dir);
  backup_registry backups;
  const edit_result done = apply_level_edit(*locked.file, e, backups, quiet);
  locked.file.reset();
  expect(slurp(source) == source_bytes, "the file copied from changed");
  if (refuse || !changes) {
    expect(done.status == (refuse ? edit_status::refused : edit_status::unchanged),
           refuse ? "an edit that must be refused was not" : "an edit that changes nothing was not taken as such");
    expect(slurp(target) == original && names_in(dir) == names_before,
           "an edit that was not applied changed files");
  } else {
    expect(done.status == edit_status::written, "an edit that changes the file was not written");
    expect(slurp(target) == expected_file(f, table), "the new file is not the one its levels give");
    expect(slurp(bak) == original, "the backup is not the old file");
    for (int s = 0; s < model::slots; ++s)
      expect(done.check[s] == check_value_fate::untouched,
             "a level whose planes were kept has a check value's fate");
  }
  unlink(bak.c_str());
  unlink(target.c_str());
  unlink(source.c_str());
  return 0;
}
