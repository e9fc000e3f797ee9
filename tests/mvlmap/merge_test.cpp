// mvlmap merge as a program: the merged file over OURS or into a new file,
// each conflict's lines and JSON, and trouble that writes nothing.
#include <gtest/gtest.h>

#include <functional>

#include "merge_fixture.hpp"
#include "run_tool.hpp"

namespace {

using edit_fn = std::function<void(fixture&)>;

// A merge set up in memory: both sides start equal to the base, a test edits them, then write()
// puts the three files on disk and merge() runs on those. Edits made after write() do not reach
// the tool.
struct sides {
  scratch_dir dir;
  fixture ours = merge_base(), theirs = merge_base();
  void write() const {
    write_file(dir.file("base.mvl"), build_file(merge_base()));
    write_file(dir.file("ours.mvl"), build_file(ours));
    write_file(dir.file("theirs.mvl"), build_file(theirs));
  }
  // The options go ahead of the files, and the files must stay in the order base, ours, theirs,
  // since position alone tells the tool which is which.
  run_result merge(std::vector<std::string> extra = {}) const {
    std::vector<std::string> args = {"merge"};
    args.insert(args.end(), extra.begin(), extra.end());
    for (const char* f : {"base.mvl", "ours.mvl", "theirs.mvl"}) args.push_back(f);
    return run_mvlmap(args, dir.path());
  }
};

// In slot 1 ours changes a cell and theirs the name; different parts of one level must merge
// without a conflict. The expected file is ours plus each change of theirs, trailing data
// included.
TEST(Merge, BothSidesWorkIsWrittenOverOursWithoutABackup) {
  sides s;
  set_cell(s.ours, 1, 0, 3, 4, 900);
  level_at(s.theirs, 1).name = "Renamed";
  set_cell(s.theirs, 4, 2, 127, 127, 901);
  s.theirs.trailing = bytes_of("their tail");
  s.write();
  const run_result r = s.merge({"--path", "E1.MVL"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, "");
  fixture want = s.ours;
  level_at(want, 1).name = "Renamed";
  set_cell(want, 4, 2, 127, 127, 901);
  want.trailing = bytes_of("their tail");
  expect_holds(s.dir.file("ours.mvl"), want, "ours");
  // The listing proves that neither a backup nor a temporary file is left behind.
  EXPECT_EQ(list_dir(s.dir.path()), (std::vector<std::string>{"base.mvl", "ours.mvl", "theirs.mvl"}));
}

// A conflict gives status 1, yet the merged file is written: conflicting slots hold ours, the
// others are merged as usual. Messages name the file given by --path, not ours.mvl.
TEST(Merge, ConflictsKeepOursForTheirSlotsAndAreSaidOnBothOutputs) {
  sides s;
  // Read before the edits, while ours still equals the base.
  const std::uint16_t base_word = word_at(level_at(s.ours, 1).planes[1], 2, 3);
  set_cell(s.ours, 1, 1, 2, 3, 0x0101);
  set_cell(s.theirs, 1, 1, 2, 3, 0x0202);
  set_cell(s.theirs, 1, 1, 9, 9, 0x0303);          // theirs alone: still kept as ours in a conflicting slot
  set_cell(s.theirs, 0, 0, 0, 0, 0x0404);          // another slot: merged
  // Index 2 is slot 4, as the base has slots 0, 1 and 4 in that order.
  s.ours.levels.erase(s.ours.levels.begin() + 2);  // ours empties slot 4
  set_cell(s.theirs, 4, 0, 1, 1, 7);
  s.write();
  const run_result r = s.merge({"--path", "E1.MVL", "--json"});
  EXPECT_EQ(r.status, 1);
  char cell[64];
  std::snprintf(cell, sizeof cell, "2,3 %04x 0101 0202", base_word);
  EXPECT_EQ(r.err, std::string("mvlmap: E1.MVL: level 1, plane S: 1 cell changed on both sides: ") + cell +
                       "\nmvlmap: E1.MVL: level 4: ours emptied the slot, theirs changed its level\n");
  // The JSON gives words in decimal where the message has four hex digits: 0x0101 is 257 and
  // 0x0202 is 514.
  EXPECT_EQ(r.out, "{\"slot\":1,\"planes\":{\"S\":{\"cells\":1,\"changes\":[[2,3," + std::to_string(base_word) +
                       ",257,514]]}}}\n{\"slot\":4,\"emptied_by\":\"ours\"}\n");
  // Starting from ours leaves slot 4 empty and the cell at 9,9 of slot 1 without their 0x0303.
  fixture want = s.ours;
  set_cell(want, 0, 0, 0, 0, 0x0404);
  expect_holds(s.dir.file("ours.mvl"), want, "ours");
}

TEST(Merge, OutputGoesToANewFileAndOursStays) {
  sides s;
  set_cell(s.ours, 0, 0, 0, 0, 1);
  set_cell(s.theirs, 4, 0, 0, 0, 2);
  s.write();
  const bytes ours = read_file(s.dir.file("ours.mvl"));
  const run_result r = s.merge({"-o", "out.mvl"});
  EXPECT_EQ(r.status, 0) << r.err;
  fixture want = s.ours;
  set_cell(want, 4, 0, 0, 0, 2);
  expect_holds(s.dir.file("out.mvl"), want, "out");
  EXPECT_EQ(read_file(s.dir.file("ours.mvl")), ours);
  EXPECT_EQ(list_dir(s.dir.path()), (std::vector<std::string>{"base.mvl", "ours.mvl", "out.mvl", "theirs.mvl"}));
  // A second time OUT exists: refused, nothing changed.
  const bytes out = read_file(s.dir.file("out.mvl"));
  // The refusal has status 2, apart from the 1 that stands for conflicts.
  const run_result again = s.merge({"-o", "out.mvl"});
  EXPECT_EQ(again.status, 2);
  EXPECT_EQ(again.err, "mvlmap: out.mvl: not written: it exists\n");
  EXPECT_EQ(read_file(s.dir.file("out.mvl")), out);
}

// Against an empty base every level counts as added. Slots 0 and 1 are equal on both sides and
// pass without a word; only slot 4, where theirs differs by one cell, is a conflict.
TEST(Merge, AnEmptyBaseIsAFileWithoutLevels) {
  sides s;
  set_cell(s.theirs, 4, 0, 0, 0, 2);
  s.write();
  // This has to follow write(), which would put the full base back.
  write_file(s.dir.file("base.mvl"), {});
  const run_result r = s.merge();
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "mvlmap: ours.mvl: level 4: both sides added a level, not the same\n");
}

TEST(Merge, TroubleWritesNothing) {
  const std::vector<std::pair<const char*, edit_fn>> cases = {
      {"a plane of theirs that cannot be expanded", [](fixture& f) { level_at(f, 4).planes[2] = bytes(100, 0); }},
  };
  for (const auto& [what, edit] : cases) {
    sides s;
    // A change of ours alone gives the merge something it could write, and --backup something it
    // could leave behind, so the checks below would notice either.
    set_cell(s.ours, 0, 0, 0, 0, 1);
    edit(s.theirs);
    s.write();
    const bytes ours = read_file(s.dir.file("ours.mvl"));
    const run_result r = s.merge({"--backup"});
    EXPECT_EQ(r.status, 2) << what;
    EXPECT_NE(r.err.find("theirs.mvl: level 4, plane I: "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("; nothing merged\n"), std::string::npos) << r.err;
    EXPECT_EQ(read_file(s.dir.file("ours.mvl")), ours) << what;
    EXPECT_EQ(list_dir(s.dir.path()), (std::vector<std::string>{"base.mvl", "ours.mvl", "theirs.mvl"})) << what;
  }
  sides s;
  s.write();
  // Called directly because sides::merge always passes its own three file names.
  const run_result missing = run_mvlmap({"merge", "base.mvl", "ours.mvl", "none.mvl"}, s.dir.path());
  EXPECT_EQ(missing.status, 2);
  EXPECT_NE(missing.err.find("none.mvl"), std::string::npos) << missing.err;
}

TEST(Merge, BackupIsMadeOnlyWhenAsked) {
  sides s;
  set_cell(s.theirs, 4, 0, 0, 0, 2);
  s.write();
  EXPECT_EQ(s.merge({"--backup=simple"}).status, 0);
  EXPECT_EQ(list_dir(s.dir.path()), (std::vector<std::string>{"base.mvl", "ours.bak", "ours.mvl", "theirs.mvl"}));
}

}  // namespace
