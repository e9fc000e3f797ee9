// The library's three-way merge of level files: tables of what each side
// changed since the base, the conflicts found, and the file the plan gives
// when it is applied to OURS, read back cell by cell.
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "fixtures.hpp"
#include "mavpack/level_merge.hpp"
#include "mavpack/level_replace.hpp"
#include "test_support.hpp"

using namespace mavpack;

namespace {

using edit_fn = std::function<void(fixture&)>;

// Slots 1 and 4 are used, so a level's slot differs from its index: slot 4 is levels[1]. Ours,
// theirs and the expected file each start from a fresh call, so an edit made to one cannot leak
// into another.
fixture base_file() {
  fixture f;
  f.levels = {raw_level(1, 10), raw_level(4, 20)};
  f.levels[0].name = "First";
  f.levels[1].name = "Second";
  f.trailing = bytes_of("tail");
  return f;
}

// The reference points into f.levels, so it must not be kept over a push_back or remove_slot. An
// unused slot throws instead of giving some other level.
fixture_level& at_slot(fixture& f, int slot) {
  for (fixture_level& l : f.levels)
    if (l.slot == slot) return l;
  throw std::runtime_error("no level in slot " + std::to_string(slot));
}

// Adds to the word already there, so two sides that bump one cell by the same amount agree, while
// amounts of 1 and 2 conflict. The plane is taken as raw words, so this has to run before
// compress_all.
void bump(fixture& f, int slot, int plane, int x, int y, std::uint16_t by) {
  bytes& p = at_slot(f, slot).planes[plane];
  // The sum is computed as int and the cast brings it back to 16 bits, so 65535 plus 1 gives 0.
  set_word(p, x, y, static_cast<std::uint16_t>(word_at(p, x, y) + by));
}

// A slot that is not there leaves the fixture as it was, without an error.
void remove_slot(fixture& f, int slot) {
  std::erase_if(f.levels, [slot](const fixture_level& l) { return l.slot == slot; });
}

// Throws instead of using ASSERT, which cannot be used in a function that returns a value.
level_file open_path(const std::string& path) {
  null_reporter quiet;
  level_file_opening o = open_level_file(path, quiet);
  if (!o.file) throw std::runtime_error("cannot open " + path);
  return std::move(*o.file);
}

// Each level is compressed with the low 16 bits of its own tag. The planes still expand to the
// same words, so only the stored form differs from the base.
void compress_all(fixture& f) {
  for (fixture_level& l : f.levels)
    for (bytes& p : l.planes) p = compress(p, static_cast<std::uint16_t>(l.tag));
}

// The plan applied to OURS (ours.mvl in dir), then read back.
level_file apply_plan(const scratch_dir& dir, const merge_plan& plan) {
  null_reporter quiet;
  {
    // The inner block destroys the locked file before open_path opens the same name again, so what
    // is read back is the finished file and not the state held under the lock.
    locked_opening lo = open_locked_level_file(dir.file("ours.mvl"), {}, quiet);
    if (!lo.file) throw std::runtime_error("cannot lock ours");
    backup_registry backups;
    replace_options none;
    none.backup = backup_control::none;
    // The overload with trailing data is used only if the plan carries some; otherwise the tail of
    // OURS stays, as the case with both tails changed expects.
    const edit_result r = plan.trailing
                              ? apply_level_edit(*lo.file, plan.edit, *plan.trailing, backups, quiet, none)
                              : apply_level_edit(*lo.file, plan.edit, backups, quiet, none);
    // Only refusal and failure are ruled out, since a plan may hold nothing to write, as when both
    // sides made the same change. The checks are EXPECT because the function has to return a file.
    EXPECT_NE(r.status, edit_status::refused);
    EXPECT_NE(r.status, edit_status::failed);
  }
  return open_path(dir.file("ours.mvl"));
}

// The three edits are each applied to their own copy of the base, not one after another. The
// merged edit describes the file even when there are conflicts: a slot in conflict stays as in
// OURS.
struct merge_case {
  const char* what;
  edit_fn ours, theirs;
  // The conflicts as "slot:kind:fields:cells" a slot, and the merged file.
  std::vector<std::string> conflicts;
  edit_fn merged;
};

// The kind is printed as its enum number. In the table below 0 stands for changes that collide
// within a level, 1 for a level ours emptied and theirs changed, 2 for the reverse and 3 for
// different levels added in one slot. One colliding cell in slot 1 gives "1:0:0:1"; cells are
// summed over the planes.
std::string conflict_text(const slot_conflict& c) {
  std::uint64_t cells = 0;
  for (const plane_conflict& p : c.planes) cells += p.cells;
  return std::to_string(c.slot) + ":" + std::to_string(static_cast<int>(c.kind)) + ":" +
         std::to_string(c.fields.size()) + ":" + std::to_string(cells);
}

// The wanted fixture is built as a real file in a directory of its own and compared through the
// library. How a plane is stored is not part of the comparison: the last table case has compressed
// planes in the result and raw ones in the wanted file.
void expect_same_levels(level_file& got, const fixture& want, const char* what) {
  scratch_dir dir;
  level_file w = open_built(dir, "want.mvl", want);
  EXPECT_TRUE(diff_levels(got, w).empty()) << what;
  std::string t1, t2;
  ASSERT_TRUE(got.read_trailing(t1));
  ASSERT_TRUE(w.read_trailing(t2));
  EXPECT_EQ(t1, t2) << what;
}

const edit_fn unchanged = [](fixture&) {};

const merge_case cases[] = {
    {"different levels",
     [](fixture& f) { bump(f, 1, 0, 3, 3, 1); },
     [](fixture& f) { bump(f, 4, 2, 9, 9, 1); },
     {},
     [](fixture& f) {
       bump(f, 1, 0, 3, 3, 1);
       bump(f, 4, 2, 9, 9, 1);
     }},
    {"different cells of one level",
     [](fixture& f) { bump(f, 1, 0, 3, 3, 1); },
     [](fixture& f) { bump(f, 1, 1, 127, 127, 5); },
     {},
     [](fixture& f) {
       // The two cells lie in different planes of one slot, and 127,127 is the last cell of its
       // plane, so the merge has to reach the end of a plane.
       bump(f, 1, 0, 3, 3, 1);
       bump(f, 1, 1, 127, 127, 5);
     }},
    {"name on one side, cells on the other",
     [](fixture& f) { at_slot(f, 4).name = "Renamed"; },
     [](fixture& f) { bump(f, 4, 0, 0, 0, 2); },
     {},
     [](fixture& f) {
       at_slot(f, 4).name = "Renamed";
       bump(f, 4, 0, 0, 0, 2);
     }},
    {"specials on one side, name on the other",
     [](fixture& f) { at_slot(f, 1).specials = 7; },
     [](fixture& f) { at_slot(f, 1).name = "Other"; },
     {},
     [](fixture& f) {
       at_slot(f, 1).specials = 7;
       at_slot(f, 1).name = "Other";
     }},
    {"the same change on both sides",
     [](fixture& f) { bump(f, 1, 0, 3, 3, 1); },
     [](fixture& f) { bump(f, 1, 0, 3, 3, 1); },
     {},
     [](fixture& f) { bump(f, 1, 0, 3, 3, 1); }},
    {"one cell changed otherwise",
     [](fixture& f) { bump(f, 1, 0, 3, 3, 1); },
     [](fixture& f) {
       // Ours adds 1 to this cell and theirs adds 2, so both differ from the base and from each
       // other. The bump in slot 4 is theirs alone.
       bump(f, 1, 0, 3, 3, 2);
       bump(f, 4, 0, 1, 1, 1);
     },
     {"1:0:0:1"},
     [](fixture& f) {
       // The disputed cell keeps the word from ours, and the conflict in slot 1 does not hold back
       // the change theirs made in slot 4.
       bump(f, 1, 0, 3, 3, 1);
       bump(f, 4, 0, 1, 1, 1);
     }},
    {"names changed otherwise, cells merged all the same kept as ours",
     [](fixture& f) {
       at_slot(f, 4).name = "Ours";
       bump(f, 4, 0, 0, 0, 1);
     },
     [](fixture& f) {
       at_slot(f, 4).name = "Theirs";
       bump(f, 4, 0, 5, 5, 1);
     },
     {"4:0:1:0"},
     [](fixture& f) {
       // The cells at 0,0 and 5,5 do not collide, yet the conflict over the name keeps the whole
       // slot as ours, so the bump at 5,5 is absent here.
       at_slot(f, 4).name = "Ours";
       bump(f, 4, 0, 0, 0, 1);
     }},
    {"emptied by theirs, unchanged by ours",
     unchanged,
     [](fixture& f) { remove_slot(f, 1); },
     {},
     [](fixture& f) { remove_slot(f, 1); }},
    {"emptied by ours, changed by theirs",
     [](fixture& f) { remove_slot(f, 4); },
     [](fixture& f) { bump(f, 4, 0, 0, 0, 1); },
     {"4:1:0:0"},
     [](fixture& f) { remove_slot(f, 4); }},
    {"emptied by theirs, changed by ours",
     [](fixture& f) { bump(f, 4, 0, 0, 0, 1); },
     [](fixture& f) { remove_slot(f, 4); },
     {"4:2:0:0"},
     [](fixture& f) { bump(f, 4, 0, 0, 0, 1); }},
    {"a level added by theirs",
     unchanged,
     [](fixture& f) { f.levels.push_back(raw_level(7, 70)); },
     {},
     [](fixture& f) { f.levels.push_back(raw_level(7, 70)); }},
    {"different levels added in one slot",
     [](fixture& f) { f.levels.push_back(raw_level(7, 70)); },
     [](fixture& f) { f.levels.push_back(raw_level(7, 80)); },
     {"7:3:0:0"},
     [](fixture& f) { f.levels.push_back(raw_level(7, 70)); }},
    {"trailing data changed by theirs",
     unchanged,
     [](fixture& f) { f.trailing = bytes_of("new tail"); },
     {},
     [](fixture& f) { f.trailing = bytes_of("new tail"); }},
    {"both changed the trailing data otherwise",
     [](fixture& f) { f.trailing = bytes_of("ours"); },
     [](fixture& f) { f.trailing = bytes_of("theirs"); },
     {},
     [](fixture& f) { f.trailing = bytes_of("ours"); }},
    {"a compressed ours is no change",
     compress_all,
     [](fixture& f) { bump(f, 1, 2, 2, 2, 1); },
     {},
     [](fixture& f) { bump(f, 1, 2, 2, 2, 1); }},
};

// Each case gets its own directory because all of them use the same three file names, and
// apply_plan rewrites ours.mvl. The plan is therefore made and its conflicts checked before it is
// applied.
TEST(LevelMerge, EachCaseGivesItsConflictsAndItsFile) {
  for (const merge_case& c : cases) {
    scratch_dir dir;
    fixture o = base_file(), t = base_file(), want = base_file();
    c.ours(o);
    c.theirs(t);
    c.merged(want);
    level_file base = open_built(dir, "base.mvl", base_file());
    level_file ours = open_built(dir, "ours.mvl", o);
    level_file theirs = open_built(dir, "theirs.mvl", t);
    const merge_plan plan = plan_merge(&base, ours, theirs);
    EXPECT_EQ(plan.fault, merge_fault::none) << c.what;
    std::vector<std::string> got;
    for (const slot_conflict& s : plan.conflicts) got.push_back(conflict_text(s));
    EXPECT_EQ(got, c.conflicts) << c.what;
    level_file merged = apply_plan(dir, plan);
    expect_same_levels(merged, want, c.what);
  }
}

TEST(LevelMerge, ConflictingCellsAreListedWithAllThreeWords) {
  scratch_dir dir;
  fixture o = base_file(), t = base_file();
  // Read while o still equals the base, as the loop below overwrites this very cell.
  const std::uint16_t b = word_at(at_slot(o, 4).planes[1], 10, 20);
  // Three neighbouring cells get 500 in ours and 600 in theirs, one more than the listing limit of
  // two used below.
  for (int x : {10, 11, 12}) {
    set_word(at_slot(o, 4).planes[1], x, 20, 500);
    set_word(at_slot(t, 4).planes[1], x, 20, 600);
  }
  // A field conflict in the same slot as the cells, to show that both are gathered in one
  // slot_conflict.
  at_slot(o, 4).specials = 1;
  at_slot(t, 4).specials = 2;
  level_file base = open_built(dir, "base.mvl", base_file());
  level_file ours = open_built(dir, "ours.mvl", o);
  level_file theirs = open_built(dir, "theirs.mvl", t);
  // The last argument limits how many cells are listed for a plane, not how many are counted:
  // three cells collide, so cells is 3 and first holds 2.
  const merge_plan plan = plan_merge(&base, ours, theirs, {2});
  ASSERT_EQ(plan.conflicts.size(), 1u);
  const slot_conflict& c = plan.conflicts[0];
  ASSERT_EQ(c.fields.size(), 1u);
  EXPECT_EQ(c.fields[0].field, record_field::specials);
  // Index 1 holds the value of ours and index 2 that of theirs.
  EXPECT_EQ(c.fields[0].value[1], 1u);
  EXPECT_EQ(c.fields[0].value[2], 2u);
  ASSERT_EQ(c.planes.size(), 1u);
  EXPECT_EQ(c.planes[0].plane, 1);
  EXPECT_EQ(c.planes[0].cells, 3u);
  ASSERT_EQ(c.planes[0].first.size(), 2u);
  // The second cell listed is the one at x 11, so cells come from left to right within a row.
  const merge_cell& m = c.planes[0].first[1];
  EXPECT_EQ(m.x, 11);
  EXPECT_EQ(m.y, 20);
  EXPECT_EQ(m.base, word_at(base_file().levels[1].planes[1], 11, 20));
  EXPECT_EQ(c.planes[0].first[0].base, b);
  EXPECT_EQ(m.ours, 500);
  EXPECT_EQ(m.theirs, 600);
  // Slot 4 is the only slot changed and it is in conflict, so there is nothing left to apply.
  EXPECT_TRUE(plan.edit.changes.empty());
  EXPECT_FALSE(plan.clean());
}

// Both sides change slot 1 in different planes, with ours compressed and theirs raw, so the merged
// planes match neither file and have to be put as new ones.
TEST(LevelMerge, MergedPlanesKeepOursStorageAndFollowTheCheckValue) {
  scratch_dir dir;
  fixture o = base_file(), t = base_file();
  bump(o, 1, 0, 1, 1, 1);
  compress_all(o);
  bump(t, 1, 2, 2, 2, 1);
  level_file base = open_built(dir, "base.mvl", base_file());
  level_file ours = open_built(dir, "ours.mvl", o);
  level_file theirs = open_built(dir, "theirs.mvl", t);
  const merge_plan plan = plan_merge(&base, ours, theirs);
  ASSERT_TRUE(plan.clean());
  // Slot 4 is stored differently in ours and in the base, but its words are equal, so it gives no
  // change.
  ASSERT_EQ(plan.edit.changes.size(), 1u);
  const put_planes* p = std::get_if<put_planes>(&plan.edit.changes[0].change);
  ASSERT_NE(p, nullptr);
  // The storage comes from ours even for plane 2, whose changed cell comes from the raw file of
  // theirs.
  for (plane_storage s : p->storage) EXPECT_EQ(s, plane_storage::compressed);
  EXPECT_EQ(p->check, check_value_rule::follow_planes);
  level_file merged = apply_plan(dir, plan);
  for (int k = 0; k < num_planes; ++k) EXPECT_LT(merged.level(1).planelength[k], raw_plane_size);
  // The header of ours was read before the edit, so this compares slot 4 before and after: the
  // level the plan left out keeps its compressed length.
  EXPECT_EQ(merged.level(4).planelength[0], ours.level(4).planelength[0]);
}

// With nothing in ours to merge with, the level is taken over as a copy and not expanded and put
// again. The stored lengths and the CRC must therefore come through unchanged.
TEST(LevelMerge, ASlotOnlyTheirsUsesKeepsTheirStoredBytes) {
  scratch_dir dir;
  fixture t = base_file();
  fixture_level added = raw_level(7, 70);
  for (bytes& p : added.planes) p = compress(p, static_cast<std::uint16_t>(added.tag));
  t.levels.push_back(added);
  level_file base = open_built(dir, "base.mvl", base_file());
  level_file ours = open_built(dir, "ours.mvl", base_file());
  level_file theirs = open_built(dir, "theirs.mvl", t);
  const merge_plan plan = plan_merge(&base, ours, theirs);
  ASSERT_TRUE(plan.clean());
  ASSERT_EQ(plan.edit.changes.size(), 1u);
  EXPECT_NE(std::get_if<copy_level>(&plan.edit.changes[0].change), nullptr);
  level_file merged = apply_plan(dir, plan);
  for (int p = 0; p < num_planes; ++p) EXPECT_EQ(merged.level(7).planelength[p], added.planes[p].size());
  EXPECT_EQ(merged.level(7).CRC, theirs.level(7).CRC);
}

// With no base a slot used on both sides counts as added twice. Slot 1 is equal in both and merges
// silently; slot 4 differs in a single cell, but no base word can tell who changed it, so the
// whole level conflicts as kind 3.
TEST(LevelMerge, WithoutABaseLevelsBothAddedAlikeMergeAndOthersConflict) {
  scratch_dir dir;
  fixture o = base_file(), t = base_file();
  bump(t, 4, 0, 0, 0, 1);
  level_file ours = open_built(dir, "ours.mvl", o);
  level_file theirs = open_built(dir, "theirs.mvl", t);
  const merge_plan plan = plan_merge(nullptr, ours, theirs);
  std::vector<std::string> got;
  for (const slot_conflict& s : plan.conflicts) got.push_back(conflict_text(s));
  EXPECT_EQ(got, std::vector<std::string>{"4:3:0:0"});
  EXPECT_TRUE(plan.edit.changes.empty());
  // Both added the same trailing data.
  EXPECT_FALSE(plan.trailing_conflict);
}

TEST(LevelMerge, APlaneThatCannotBeExpandedGivesNoPlan) {
  scratch_dir dir;
  fixture t = base_file();
  // A change in slot 1 that would merge by itself, so that the empty plan below shows one
  // unreadable plane stops the other slots too.
  bump(t, 1, 0, 0, 0, 1);
  // A stream that does not expand to a whole plane.
  at_slot(t, 4).planes[2] = bytes(100, 0);
  level_file base = open_built(dir, "base.mvl", base_file());
  level_file ours = open_built(dir, "ours.mvl", base_file());
  level_file theirs = open_built(dir, "theirs.mvl", t);
  const merge_plan plan = plan_merge(&base, ours, theirs);
  EXPECT_EQ(plan.fault, merge_fault::plane_unreadable);
  EXPECT_EQ(plan.fault_side, merge_side::theirs);
  EXPECT_EQ(plan.fault_slot, 4);
  EXPECT_EQ(plan.fault_plane, 2);
  EXPECT_TRUE(plan.edit.changes.empty());
  // A fault alone makes the plan not clean, even where no conflict was found.
  EXPECT_FALSE(plan.clean());
}

}  // namespace
