// The library's comparison of two level files, on files built from a few
// lines of description.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>

#include "fault_hook.hpp"
#include "fixtures.hpp"
#include "mavpack/level_diff.hpp"
#include "test_support.hpp"

using namespace mavpack;

namespace {

// Index and slot differ here: levels[0] is slot 1 and levels[1] is slot 4. Their planes come from
// seeds 10 to 12 and 20 to 22.
fixture two_levels() {
  fixture f;
  f.levels = {raw_level(1, 10), raw_level(4, 20)};
  return f;
}

TEST(LevelDiff, AFileComparedWithItselfHasNoDifference) {
  scratch_dir dir;
  level_file a = open_built(dir, "a.mvl", two_levels());
  level_file b = open_built(dir, "b.mvl", two_levels());
  // The empty list names no slots, which compares them all; slots without a difference are left
  // out of the result, so equal files give an empty vector even with the stored form compared.
  EXPECT_TRUE(diff_levels(a, b, {}, {true, 0}).empty());
  const slot_diff used = diff_slot(a, b, 1);
  EXPECT_EQ(used.presence, slot_presence::both);
  EXPECT_FALSE(used.differs());
  EXPECT_EQ(diff_slot(a, b, 2).presence, slot_presence::neither);
  EXPECT_FALSE(diff_slot(a, b, 2).differs());
  // Slot 100 is no slot of the file, and is answered like an unused one instead of with an error.
  EXPECT_EQ(diff_slot(a, b, 100).presence, slot_presence::neither);
}

TEST(LevelDiff, OneChangedCellIsThatCell) {
  scratch_dir dir;
  fixture fb = two_levels();
  // Read before the cell is overwritten. A word of raw_plane is at most 49, so adding 1 cannot
  // wrap and the comparison with old_word + 1 below holds as plain int.
  const std::uint16_t old_word = word_at(fb.levels[1].planes[2], 5, 7);
  set_word(fb.levels[1].planes[2], 5, 7, static_cast<std::uint16_t>(old_word + 1));
  level_file a = open_built(dir, "a.mvl", two_levels());
  level_file b = open_built(dir, "b.mvl", fb);
  const std::vector<slot_diff> d = diff_levels(a, b);
  ASSERT_EQ(d.size(), 1u);
  EXPECT_EQ(d[0].slot, 4);
  EXPECT_TRUE(d[0].record.empty());
  // The counts are unsigned, so a sum of 0 proves that both are 0.
  EXPECT_EQ(d[0].planes[0].cells + d[0].planes[1].cells, 0u);
  ASSERT_EQ(d[0].planes[2].cells, 1u);
  ASSERT_EQ(d[0].planes[2].changes.size(), 1u);
  const cell_change& c = d[0].planes[2].changes[0];
  EXPECT_EQ(c.x, 5);
  EXPECT_EQ(c.y, 7);
  EXPECT_EQ(c.old_word, old_word);
  EXPECT_EQ(c.new_word, old_word + 1);
  const std::vector<bool> marked = changed_cells(d[0]);
  ASSERT_EQ(marked.size(), plane_words);
  // The marks are one flat vector in row order, so cell (5, 7) is index 7 * map_side + 5. Checking
  // every index also shows that no other cell is marked.
  for (std::size_t i = 0; i < marked.size(); ++i) ASSERT_EQ(marked[i], i == 7 * map_side + 5) << i;
}

TEST(LevelDiff, ListsAtMostTheCapButCountsEveryCell) {
  scratch_dir dir;
  fixture fb = two_levels();
  // The cells of row 2 are set out of order, and the one in row 1 last, so the order of the result
  // must come from the comparison and not from the edits. 0xFFFF differs from any word raw_plane
  // makes.
  for (int x : {9, 3, 60}) set_word(fb.levels[0].planes[0], x, 2, 0xFFFF);
  set_word(fb.levels[0].planes[0], 0, 1, 0xFFFF);
  level_file a = open_built(dir, "a.mvl", two_levels());
  level_file b = open_built(dir, "b.mvl", fb);
  const slot_diff d = diff_slot(a, b, 1, {false, 2});
  // With a cap of 2, (0, 1) and (3, 2) are listed, while (9, 2) and (60, 2) are found only in the
  // count. The count must therefore not be taken from the size of `changes`.
  EXPECT_EQ(d.planes[0].cells, 4u);
  EXPECT_EQ(d.cells(), 4u);
  ASSERT_EQ(d.planes[0].changes.size(), 2u);
  // Row by row: (0, 1) before (3, 2).
  EXPECT_EQ(d.planes[0].changes[0].y, 1);
  EXPECT_EQ(d.planes[0].changes[1].x, 3);
}

// One change made to side B alone, and the exact differences it must give. `stored` is handed on
// as the option that also compares the stored form.
struct record_case {
  const char* what;
  std::function<void(fixture_level&)> change;
  bool stored;
  std::vector<record_field> fields;  // in the record's order
  // Expected for plane 0 only; a stray difference in the stored form of another plane shows up in
  // the check of differs().
  std::vector<stored_field> plane_w;
};

TEST(LevelDiff, RecordAndStoredFormDifferOnlyAsTheyShould) {
  // The check value, the tag and the compressed plane each appear twice, with and without
  // `stored`: they count as differences only when the stored form is asked for. A new name gives
  // two fields, the text and its hex form, in that order.
  const record_case cases[] = {
      {"a new name",
       [](fixture_level& l) { l.name = "Other"; },
       false,
       {record_field::name, record_field::name_hex},
       {}},
      {"specials", [](fixture_level& l) { l.specials = 7; }, false, {record_field::specials}, {}},
      {"the check value alone", [](fixture_level& l) { l.crc = 1; }, false, {}, {}},
      {"the check value with stored", [](fixture_level& l) { l.crc = 1; }, true, {record_field::crc}, {}},
      {"used 2 for 1", [](fixture_level& l) { l.used = 2; }, false, {}, {}},
      {"a tag recorded as 0xBEEF", [](fixture_level& l) { l.tag = 0xBEEF; }, false, {}, {}},
      {"... with stored", [](fixture_level& l) { l.tag = 0xBEEF; }, true, {record_field::rlew_tag}, {}},
      {"W compressed, same words",
       [](fixture_level& l) { l.planes[0] = compress(l.planes[0], 0x0100); },
       false,
       {},
       {}},
      {"... with stored",
       [](fixture_level& l) { l.planes[0] = compress(l.planes[0], 0x0100); },
       true,
       {},
       {stored_field::length}},
  };
  for (const record_case& c : cases) {
    scratch_dir dir;
    fixture fa, fb;
    fa.levels = {raw_level(0, 3)};
    // Zeros compress to a short stream, and the tag set next is the one the compressing cases use,
    // so their stream expands to the same words. In the tag cases the planes stay raw, so another
    // tag changes no word.
    fa.levels[0].planes[0] = zero_plane();
    fa.levels[0].tag = 0x0100;
    // Copied once A is complete, so that `change` is the only thing that sets the two files apart.
    fb = fa;
    c.change(fb.levels[0]);
    level_file a = open_built(dir, "a.mvl", fa);
    level_file b = open_built(dir, "b.mvl", fb);
    const slot_diff d = diff_slot(a, b, 0, {c.stored});
    // The fields are gathered into a list so that one comparison catches a missing, an extra and a
    // misplaced field.
    std::vector<record_field> fields;
    for (const record_change& r : d.record) fields.push_back(r.field);
    EXPECT_EQ(fields, c.fields) << c.what;
    std::vector<stored_field> stored;
    for (const stored_change& s : d.planes[0].stored) stored.push_back(s.field);
    EXPECT_EQ(stored, c.plane_w) << c.what;
    // Ties the summary to the details: differs() must be true exactly when the case expects a
    // record or stored field, since no case changes a word.
    EXPECT_EQ(d.differs(), !c.fields.empty() || !c.plane_w.empty()) << c.what;
    EXPECT_EQ(d.cells(), 0u) << c.what;
    if (!d.record.empty() && d.record[0].field == record_field::name) {
      // Index 0 is side A and index 1 side B. "Level" is the name a fixture level has when none is
      // set.
      EXPECT_EQ(d.record[0].text[0], "Level") << c.what;
      EXPECT_EQ(d.record[0].text[1], "Other") << c.what;
    }
    if (!d.record.empty() && d.record[0].field == record_field::specials) {
      EXPECT_EQ(d.record[0].value[0], 0u) << c.what;
      EXPECT_EQ(d.record[0].value[1], 7u) << c.what;
    }
  }
}

TEST(LevelDiff, AnUnreadablePlaneIsAFactAndTheOthersAreStillCompared) {
  scratch_dir dir;
  fixture fb = two_levels();
  // `force` puts the start and length given here into the file in place of the plane's real ones.
  // The length is that of a raw plane, which leaves the odd start as the fault to be found.
  fb.levels[0].force[1] = true;
  fb.levels[0].start[1] = 1;  // odd
  fb.levels[0].length[1] = static_cast<std::uint32_t>(raw_plane_size);
  set_word(fb.levels[0].planes[0], 1, 1, 0x4242);
  level_file a = open_built(dir, "a.mvl", two_levels());
  level_file b = open_built(dir, "b.mvl", fb);
  const slot_diff d = diff_slot(a, b, 1);
  EXPECT_FALSE(d.planes[1].problem[0].any());
  ASSERT_TRUE(d.planes[1].problem[1].any());
  EXPECT_EQ(d.planes[1].problem[1].fault, plane_fault::failed_check);
  EXPECT_EQ(d.planes[1].problem[1].check, plane_check::odd_start);
  // No cells are counted for a plane that one side cannot read, so a count of 0 does not mean
  // equal planes. Callers have to ask differs(), which is true here because of the problem.
  EXPECT_EQ(d.planes[1].cells, 0u);
  EXPECT_TRUE(d.planes[1].differs());
  EXPECT_EQ(d.planes[0].cells, 1u);
  EXPECT_TRUE(d.differs());
}

TEST(LevelDiff, ASlotUsedOnOneSideOnlyIsNamed) {
  scratch_dir dir;
  fixture fb = two_levels();
  // B loses slot 4 and gains slot 9, while slot 1 stays equal and so does not appear in the
  // result.
  fb.levels.pop_back();
  fb.levels.push_back(raw_level(9, 5));
  level_file a = open_built(dir, "a.mvl", two_levels());
  level_file b = open_built(dir, "b.mvl", fb);
  const std::vector<slot_diff> d = diff_levels(a, b);
  ASSERT_EQ(d.size(), 2u);
  EXPECT_EQ(d[0].slot, 4);
  EXPECT_EQ(d[0].presence, slot_presence::only_in_a);
  EXPECT_EQ(d[1].slot, 9);
  EXPECT_EQ(d[1].presence, slot_presence::only_in_b);
  // Limited to slots 1 and 2, the comparison finds nothing: slot 1 is equal and slot 2 is unused
  // in both files. The differences in 4 and 9 are not reported.
  EXPECT_TRUE(diff_levels(a, b, {1, 2}).empty());
}

// Stored bytes that are the same on both sides are the same words only when
// both sides expand them alike; a stream that does not expand is still a
// problem on both.
TEST(LevelDiff, TheSameStoredBytesAreJudgedAsTheirExpansion) {
  // `tag_b` is the tag in B's record, where A's is 0x0100; `fault` holds what is expected for A,
  // then for B. The stream itself is the same on both sides in each case.
  struct stored_case {
    const char* what;
    std::uint32_t tag_b;
    bool broken;
    plane_fault fault[2];
  };
  const stored_case cases[] = {
      {"one stream, one tag", 0x0100, false, {plane_fault::none, plane_fault::none}},
      // B reads A's word 0x0200 as the start of a run.
      {"one stream, two tags", 0x0200, false, {plane_fault::none, plane_fault::bad_stream}},
      {"one stream that ends early", 0x0100, true, {plane_fault::bad_stream, plane_fault::bad_stream}},
  };
  for (const stored_case& c : cases) {
    scratch_dir dir;
    fixture fa;
    fa.levels = {raw_level(0, 3)};
    fa.levels[0].tag = 0x0100;
    bytes plane = zero_plane();
    set_word(plane, 3, 3, 0x0200);  // a word that is B's tag
    fa.levels[0].planes[0] = compress(plane, 0x0100);
    // A run is three words: tag, count, value. The count of the last one thus starts 4 bytes
    // before the end. Set to 7, it cuts short the long run of zeros after cell (3, 3), and the
    // stream expands to less than a plane.
    if (c.broken) put16(fa.levels[0].planes[0], fa.levels[0].planes[0].size() - 4, 7);  // last run's count
    fixture fb = fa;
    fb.levels[0].tag = c.tag_b;
    level_file a = open_built(dir, "a.mvl", fa);
    level_file b = open_built(dir, "b.mvl", fb);
    const slot_diff d = diff_slot(a, b, 0, {true});
    // The tag belongs to the record, so even with two tags the plane's stored form is equal. The
    // difference has to come out as a problem on side B.
    EXPECT_TRUE(d.planes[0].stored.empty()) << c.what;
    EXPECT_EQ(d.planes[0].cells, 0u) << c.what;
    EXPECT_EQ(d.planes[0].problem[0].fault, c.fault[0]) << c.what;
    EXPECT_EQ(d.planes[0].problem[1].fault, c.fault[1]) << c.what;
    EXPECT_EQ(d.planes[1].cells + d.planes[2].cells, 0u) << c.what;
  }
}

std::atomic<int> reads{0};
// Returns false for every operation, so the hook counts reads without making one fail.
bool count_reads(io_op op) {
  if (op == io_op::read) ++reads;
  return false;
}

// Counts the reads of one diff_levels call. Both files are already open and the counter is reset
// before the hook goes in, so reads made while opening are not included. The files must differ in
// exactly one slot.
int reads_of_diff(level_file& a, level_file& b, const level_diff_options& options) {
  reads = 0;
  const scoped_fault_hook counting(count_reads);
  const std::vector<slot_diff> d = diff_levels(a, b, {}, options);
  EXPECT_EQ(d.size(), 1u);
  return reads.load();
}

// The stored form is compared from the bytes read for the cells.
TEST(LevelDiff, ReadsEachPlaneOnceAlsoWhenTheStoredFormIsCompared) {
  scratch_dir dir;
  fixture fa = two_levels();
  // One plane of each level is a stream and two are raw, so the count covers both kinds of
  // storage.
  for (fixture_level& l : fa.levels) l.planes[1] = compress(l.planes[1], 0xABCD);
  fixture fb = fa;
  set_word(fb.levels[1].planes[0], 2, 2, 0x4242);
  level_file a = open_built(dir, "a.mvl", fa);
  level_file b = open_built(dir, "b.mvl", fb);
  const int plain = reads_of_diff(a, b, {});
  // Without this, a hook that was never called would let the next check pass as 0 == 0.
  EXPECT_GT(plain, 0);
  EXPECT_EQ(reads_of_diff(a, b, {true}), plain);
}

}  // namespace

// Levels given as their records and words compare as the files that hold
// them do, the stored form aside.
TEST(LevelDiff, LevelsGivenAsWordsCompareAsTheirFiles) {
  scratch_dir dir;
  fixture fb = two_levels();
  fb.levels[0].force[1] = true;
  fb.levels[0].start[1] = 1;  // odd: plane S of slot 1 cannot be read
  fb.levels[0].length[1] = static_cast<std::uint32_t>(raw_plane_size);
  set_word(fb.levels[0].planes[0], 1, 1, 0x4242);
  fb.levels[1].name = "Other";
  // Five changed cells against the cap of 3 used below, so the two ways must agree on the full
  // count and also on which cells they list.
  for (int x = 0; x < 5; ++x) set_word(fb.levels[1].planes[2], x, 3, 0x0101);
  fb.levels.push_back(raw_level(9, 30));
  level_file a = open_built(dir, "a.mvl", two_levels());
  level_file b = open_built(dir, "b.mvl", fb);
  // Also called for slots that are unused in one or both files, so the level_words may hold an
  // unused record. The comparison has to take the presence from that record, as the pointers
  // passed are not null.
  auto as_words = [](level_file& f, int slot) {
    level_words w;
    w.record = f.level(slot);
    w.planes = read_level_planes(f, slot);
    return w;
  };
  // Slot 1 has the unreadable plane and a changed cell, 4 a new name and five cells, 9 is used in
  // B only, and 2 in neither.
  for (int slot : {1, 4, 9, 2}) {
    SCOPED_TRACE(slot);
    const level_words wa = as_words(a, slot), wb = as_words(b, slot);
    const slot_diff files = diff_slot(a, b, slot, {false, 3});
    const slot_diff words = diff_level_words(slot, &wa, &wb, {false, 3});
    EXPECT_EQ(words.presence, files.presence);
    EXPECT_EQ(words.differs(), files.differs());
    // The sizes must match before the loop indexes both lists, hence ASSERT here and EXPECT
    // inside.
    ASSERT_EQ(words.record.size(), files.record.size());
    for (std::size_t k = 0; k < files.record.size(); ++k) {
      EXPECT_EQ(words.record[k].field, files.record[k].field);
      EXPECT_EQ(words.record[k].text[1], files.record[k].text[1]);
    }
    for (int p = 0; p < num_planes; ++p) {
      EXPECT_EQ(words.planes[p].cells, files.planes[p].cells) << p;
      ASSERT_EQ(words.planes[p].changes.size(), files.planes[p].changes.size()) << p;
      for (std::size_t k = 0; k < files.planes[p].changes.size(); ++k) {
        EXPECT_EQ(words.planes[p].changes[k].x, files.planes[p].changes[k].x);
        EXPECT_EQ(words.planes[p].changes[k].new_word, files.planes[p].changes[k].new_word);
      }
      for (int side = 0; side < 2; ++side) {
        EXPECT_EQ(words.planes[p].problem[side].fault, files.planes[p].problem[side].fault) << p;
        EXPECT_EQ(words.planes[p].problem[side].check, files.planes[p].problem[side].check) << p;
      }
    }
  }
  // A null pointer stands for a side without a level, so two of them give `neither`.
  EXPECT_EQ(diff_level_words(9, nullptr, nullptr).presence, slot_presence::neither);
}

// Levels as read, from any slot, are compared as diff_slot compares a slot.
TEST(LevelDiff, LevelsAsReadAreComparedAsTheirSlots) {
  // Each change is applied to a fresh copy of the same level. The first does nothing and shows
  // that equal levels compare equal this way too.
  const std::function<void(fixture_level&)> changes[] = {
      [](fixture_level&) {},
      [](fixture_level& l) { l.name = "Other"; },
      [](fixture_level& l) { l.crc = 1; },
      [](fixture_level& l) { l.tag = 0xBEEF; },
      [](fixture_level& l) { l.planes[0] = compress(l.planes[0], 0x0100); },
      [](fixture_level& l) { set_word(l.planes[2], 3, 9, 0x7777); },
      [](fixture_level& l) {
        l.force[1] = true;
        l.start[1] = 1;  // odd
        l.length[1] = static_cast<std::uint32_t>(raw_plane_size);
      },
  };
  int k = 0;
  for (const auto& change : changes) {
    scratch_dir dir;
    fixture fa;
    fa.levels = {raw_level(0, 3)};
    fa.levels[0].tag = 0x0100;
    fixture fb = fa;
    change(fb.levels[0]);
    fixture fc = fb;  // the same level in another slot
    // Only the slot number moves. A comparison that looked at where a level is stored would tell C
    // from B.
    fc.levels[0].slot = 6;
    level_file a = open_built(dir, "a.mvl", fa);
    level_file b = open_built(dir, "b.mvl", fb);
    level_file c = open_built(dir, "c.mvl", fc);
    // The reference result: A against B, both in slot 0. Below, A's slot 0 is compared with C's
    // slot 6 and must give the same.
    const slot_diff want = diff_slot(a, b, 0);
    const level_words wa{a.level(0), read_level_planes(a, 0)}, wc{c.level(6), read_level_planes(c, 6)};
    const slot_diff got = diff_level_words(0, &wa, &wc);
    EXPECT_EQ(got.differs(), want.differs()) << k;
    // The slot reported is the number passed in, not the slot 6 that C's level was read from.
    EXPECT_EQ(got.slot, 0) << k;
    ASSERT_EQ(got.record.size(), want.record.size()) << k;
    for (std::size_t i = 0; i < got.record.size(); ++i) EXPECT_EQ(got.record[i].field, want.record[i].field) << k;
    for (int p = 0; p < num_planes; ++p) {
      EXPECT_EQ(got.planes[p].cells, want.planes[p].cells) << k << " " << p;
      EXPECT_EQ(got.planes[p].changes.size(), want.planes[p].changes.size()) << k << " " << p;
      for (int side = 0; side < 2; ++side)
        EXPECT_EQ(got.planes[p].problem[side].fault, want.planes[p].problem[side].fault) << k << " " << p;
    }
    ++k;
  }
}
