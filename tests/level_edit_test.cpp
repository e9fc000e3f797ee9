// Edits of a level file through the library: several slots changed in one
// replacement, the file byte for byte as the fixture writer would build it,
// and an edit that changes nothing writing nothing.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <optional>

#include "level_edit_internal.hpp"
#include "level_write.hpp"
#include "rle/internal.hpp"
#include "test_support.hpp"

using namespace mavpack;

namespace {

// A plane that compresses well: runs of 512 words, each a value of its own.
bytes runs_plane(std::uint16_t v) {
  bytes b(raw_plane_size);
  for (std::size_t i = 0; i < plane_words; ++i) {
    // For v = 0x100, words 0 to 511 hold 0x100, the next 512 hold 0x101, and so on.
    const auto w = static_cast<std::uint16_t>(v + i / 512);
    // Words are stored low byte first, whatever the byte order of the machine.
    b[2 * i] = static_cast<std::uint8_t>(w & 0xFF);
    b[2 * i + 1] = static_cast<std::uint8_t>(w >> 8);
  }
  return b;
}

// Plane p is runs_plane(seed + p), the same rule as in new_planes, so an edit and the level
// expected from it can be written with the same seed. The tag goes into the record also when the
// planes are raw.
fixture_level level(int slot, std::uint32_t seed, bool compressed, std::uint32_t tag = 0xABCD) {
  fixture_level l;
  l.slot = slot;
  l.tag = tag;
  l.name = "Level " + std::to_string(slot);
  for (int p = 0; p < num_planes; ++p) {
    const bytes raw = runs_plane(static_cast<std::uint16_t>(seed + p));
    l.planes[p] = compressed ? compress(raw, static_cast<std::uint16_t>(tag)) : raw;
  }
  return l;
}

// Only the pointer is passed on, so raw must hold a full plane.
std::vector<std::uint16_t> words_of(const bytes& raw) { return plane_words_of(raw.data()); }

std::optional<level_file> open_read(const std::string& path) {
  null_reporter quiet;
  level_file_opening opened = open_level_file(path, quiet);
  EXPECT_TRUE(opened.file) << static_cast<int>(opened.fault);
  return std::move(opened.file);
}

// Keeps the events in the order they are reported, so a test can look at them after the edit.
struct recorder final : reporter {
  std::vector<event> events;
  void report(const event& e) override { events.push_back(e); }
  // Errors only: progress and detail are what a quiet caller drops.
  std::vector<event> errors() const {
    std::vector<event> out;
    // An event that carries a call counts as an error here even when its level is lower.
    for (const event& e : events)
      if (e.level >= msg_level::error || e.call != nullptr) out.push_back(e);
    return out;
  }
};

// The contents are given uncompressed in either case; storage only says how each plane is to be
// stored. The record is passed in so that a test can keep the slot's present one.
put_planes new_planes(const MVLMAP& record, std::uint32_t seed, plane_storage storage) {
  put_planes r;
  r.record = record;
  for (int p = 0; p < num_planes; ++p) {
    r.raw[p] = runs_plane(static_cast<std::uint16_t>(seed + p));
    r.storage[p] = storage;
  }
  return r;
}

// A file put in place by a rename shows another inode, and a write into the same file shows
// another modification time, so the two together tell whether a file was touched.
struct stat_result {
  ino_t ino;
  timespec mtime;
};
stat_result stat_of(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  return {st.st_ino, st.st_mtim};
}

TEST(LevelEdit, SeveralSlotsChangeInOneReplacement) {
  scratch_dir dir;
  fixture before;
  before.levels = {level(0, 0x100, false), level(2, 0x200, true), level(4, 0x400, false), level(6, 0x600, true)};
  before.trailing = bytes_of("trailing data");
  const bytes original = build_file(before);
  write_file(dir.file("E1.MVL"), original);
  fixture other;
  fixture_level donor = level(5, 0x900, true, 0x1234);
  donor.crc = 0xC0FFEE;
  donor.specials = 77;
  donor.name = "From elsewhere";
  other.levels = {level(1, 0x800, false), donor};
  write_file(dir.file("E2.MVL"), build_file(other));

  std::optional<level_file> from = open_read(dir.file("E2.MVL"));
  ASSERT_TRUE(from);
  recorder rep;
  backup_registry backups;
  locked_opening in = open_locked_level_file(dir.file("E1.MVL"), {}, rep);
  ASSERT_TRUE(in.file);
  const mvl_header& hdr = in.file->header();

  level_edit e;
  e.changes.push_back({0, new_planes(hdr.levels[0], 0x150, plane_storage::raw)});
  MVLMAP renamed = hdr.levels[2];
  std::memset(renamed.Name, 0, name_size);
  std::memcpy(renamed.Name, "Renamed", 7);
  e.changes.push_back({2, put_record{renamed}});
  e.changes.push_back({4, clear_slot{}});
  e.changes.push_back({7, copy_level{&*from, 5}});
  ASSERT_TRUE(replacement_changes_file(*in.file, e));
  const edit_result done = apply_level_edit(*in.file, e, backups, rep);
  ASSERT_EQ(done.status, edit_status::written) << static_cast<int>(done.refusal);
  EXPECT_TRUE(rep.errors().empty());
  // Slot 0's check value was not its old planes', so it stays.
  EXPECT_EQ(done.check[0], check_value_fate::kept);
  EXPECT_EQ(done.check[2], check_value_fate::untouched);
  in.file.reset();

  fixture after = before;
  after.levels = {level(0, 0x150, false), before.levels[1], before.levels[3], donor};
  after.levels[1].name = "Renamed";
  after.levels[3].slot = 7;
  EXPECT_EQ(read_file(dir.file("E1.MVL")), build_file(after));
  EXPECT_EQ(read_file(dir.file("E1.bak")), original);

  // The library's own reader sees the new levels.
  std::optional<level_file> back = open_read(dir.file("E1.MVL"));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->used_levels(), (std::vector<int>{0, 2, 6, 7}));
  EXPECT_EQ(level_name(back->level(2)), "Renamed");
  const level_planes copied = read_level_planes(*back, 7);
  ASSERT_TRUE(copied.all_ok());
  EXPECT_EQ(copied.planes[1].words, words_of(runs_plane(0x901)));
  EXPECT_EQ(back->trailing().length, 13u);
}

TEST(LevelEdit, AnEditThatChangesNothingWritesNothing) {
  scratch_dir dir;
  fixture f;
  f.levels = {level(1, 0x10, true), level(3, 0x30, false)};
  f.trailing = bytes_of("tail");
  const bytes original = build_file(f);
  write_file(dir.file("E1.MVL"), original);
  write_file(dir.file("same.MVL"), original);
  // Taken before the file is opened for editing, to compare with its state afterwards.
  const stat_result was = stat_of(dir.file("E1.MVL"));

  std::optional<level_file> same = open_read(dir.file("same.MVL"));
  ASSERT_TRUE(same);
  recorder rep;
  backup_registry backups;
  locked_opening in = open_locked_level_file(dir.file("E1.MVL"), {}, rep);
  ASSERT_TRUE(in.file);
  const mvl_header& hdr = in.file->header();
  level_edit e;
  // The compressed planes again, asked compressed with the same tag; the raw
  // ones asked raw; the record as it is; an empty slot cleared; a level
  // copied from a file that holds the same.
  e.changes.push_back({1, new_planes(hdr.levels[1], 0x10, plane_storage::compressed)});
  e.changes.push_back({3, new_planes(hdr.levels[3], 0x30, plane_storage::raw)});
  e.changes.push_back({5, clear_slot{}});
  // Slot 0 is unused in both files, so this puts an empty slot over an empty one.
  e.changes.push_back({0, copy_level{&*same, 0}});
  const edit_result done = apply_level_edit(*in.file, e, backups, rep);
  EXPECT_EQ(done.status, edit_status::unchanged);
  in.file.reset();
  EXPECT_EQ(read_file(dir.file("E1.MVL")), original);
  const stat_result now = stat_of(dir.file("E1.MVL"));
  // The same bytes alone would not prove the point, since a rewrite with equal content would pass;
  // the inode and the time show that nothing was written.
  EXPECT_EQ(now.ino, was.ino);
  EXPECT_EQ(now.mtime.tv_sec, was.mtime.tv_sec);
  EXPECT_EQ(now.mtime.tv_nsec, was.mtime.tv_nsec);
  EXPECT_FALSE(file_exists(dir.file("E1.bak")));

  // Each of these alone does change it.
  in = open_locked_level_file(dir.file("E1.MVL"), {}, rep);
  ASSERT_TRUE(in.file);
  // The earlier hdr refers to the file that was reset above, so the records are taken from the
  // newly opened one.
  const mvl_header& again = in.file->header();
  const slot_change changes[] = {
      {1, new_planes(again.levels[1], 0x10, plane_storage::raw)},  // stored raw now
      {3, new_planes(again.levels[3], 0x31, plane_storage::raw)},  // other words
      {3, clear_slot{}},
      {2, copy_level{&*same, 1}},
  };
  // Each change is asked about in an edit of its own, so one cannot hide behind another. Nothing
  // is applied, so each is judged against the same file.
  for (const slot_change& c : changes) EXPECT_TRUE(replacement_changes_file(*in.file, level_edit{{c}})) << c.slot;
}

TEST(LevelEdit, NewPlanesTakeTheCheckValueWhenItWasTheOldPlanes) {
  scratch_dir dir;
  fixture f;
  fixture_level l = level(0, 0x40, true);
  l.crc = fold_check_value(0, l.planes[2].data(), static_cast<std::uint32_t>(l.planes[2].size()));
  f.levels = {l};
  write_file(dir.file("E1.MVL"), build_file(f));
  recorder rep;
  backup_registry backups;
  locked_opening in = open_locked_level_file(dir.file("E1.MVL"), {}, rep);
  ASSERT_TRUE(in.file);
  const edit_result done =
      apply_level_edit(*in.file,
                       level_edit{{{0, new_planes(in.file->header().levels[0], 0x70, plane_storage::compressed)}}},
                       backups, rep);
  ASSERT_EQ(done.status, edit_status::written);
  EXPECT_EQ(done.check[0], check_value_fate::recomputed);
  in.file.reset();
  fixture_level want = level(0, 0x70, true);
  want.crc = fold_check_value(0, want.planes[2].data(), static_cast<std::uint32_t>(want.planes[2].size()));
  f.levels = {want};
  EXPECT_EQ(read_file(dir.file("E1.MVL")), build_file(f));
}

// A tag below 0x500 is recorded as 0xBEEF when the edit codes a plane anew
// as compressed, and only then: planes given the words they hold keep their
// record and their bytes, whatever the tag.
TEST(LevelEdit, ASmallTagBecomesBeefOnlyWithNewCompressedPlanes) {
  constexpr plane_storage raw = plane_storage::raw, packed = plane_storage::compressed;
  fixture f;
  f.levels = {level(0, 0x10, true, 0x123), level(1, 0x20, false, 0x123)};
  f.trailing = bytes_of("tail");
  const bytes original = build_file(f);
  const struct {
    const char* what;
    int slot;
    int plane;  // given other words, or -1
    std::array<plane_storage, num_planes> storage;
    bool beef;  // the record takes 0xBEEF and its compressed planes are coded with it
  } cases[] = {
      {"compressed planes given their words", 0, -1, {packed, packed, packed}, false},
      {"raw planes given their words", 1, -1, {raw, raw, raw}, false},
      {"one compressed plane given other words", 0, 1, {packed, packed, packed}, true},
      {"one plane given other words stored raw", 0, 1, {packed, raw, packed}, false},
      {"raw planes to be compressed", 1, -1, {raw, packed, raw}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    scratch_dir dir;
    write_file(dir.file("E1.MVL"), original);
    recorder rep;
    backup_registry backups;
    locked_opening in = open_locked_level_file(dir.file("E1.MVL"), {}, rep);
    ASSERT_TRUE(in.file);
    const std::uint32_t seed = c.slot == 0 ? 0x10 : 0x20;
    std::array<std::vector<std::uint16_t>, num_planes> words;
    for (int p = 0; p < num_planes; ++p)
      words[p] = words_of(runs_plane(static_cast<std::uint16_t>(seed + p + (p == c.plane ? 0x40 : 0))));
    // The rule as Python's edits and the import give it.
    const put_planes r = mavpack::new_planes(in.file->header().levels[c.slot], words, c.storage);
    const edit_result done = apply_level_edit(*in.file, level_edit{{{c.slot, r}}}, backups, rep);
    in.file.reset();
    fixture want = f;
    fixture_level& l = want.levels[static_cast<std::size_t>(c.slot)];
    if (c.beef) l.tag = 0xBEEF;
    for (int p = 0; p < num_planes; ++p) {
      if (p != c.plane && !c.beef && c.storage[p] == (c.slot == 0 ? packed : raw)) continue;  // kept as stored
      const bytes plane = plane_bytes(words[p]);
      l.planes[p] = c.storage[p] == packed ? compress(plane, stream_tag(l.tag)) : plane;
    }
    const bool changes = c.beef || c.plane >= 0;
    EXPECT_EQ(done.status, changes ? edit_status::written : edit_status::unchanged);
    EXPECT_EQ(read_file(dir.file("E1.MVL")), build_file(want));
    EXPECT_EQ(file_exists(dir.file("E1.bak")), changes);
  }
}

// The stream of a plane of runs_plane, its first run cut in two: what a
// writer other than this one may store, which coding the plane again would
// not give.
bytes first_run_cut(const bytes& raw, std::uint16_t tag) {
  bytes s = compress(raw, tag);
  const std::uint16_t count = static_cast<std::uint16_t>(s[2] | s[3] << 8);
  const bytes token(s.begin(), s.begin() + 6);
  s[2] = static_cast<std::uint8_t>(count / 2);
  s[3] = static_cast<std::uint8_t>((count / 2) >> 8);
  s.insert(s.begin() + 6, token.begin(), token.end());
  s[8] = static_cast<std::uint8_t>(count - count / 2);
  s[9] = static_cast<std::uint8_t>((count - count / 2) >> 8);
  return s;
}

// A copy under a new record (renamed, say) keeps the stored planes and
// their tag as a plain copy does, from another file or from the file itself.
TEST(LevelEdit, ACopyUnderANewRecordKeepsItsStoredPlanes) {
  scratch_dir dir;
  fixture_level donor = level(3, 0x300, true, 0x123);
  donor.planes[1] = first_run_cut(runs_plane(0x301), 0x123);
  fixture other;
  other.levels = {donor};
  write_file(dir.file("E2.MVL"), build_file(other));
  fixture f;
  f.levels = {level(0, 0x10, true, 0x42), level(2, 0x20, false)};
  f.levels[0].planes[2] = first_run_cut(runs_plane(0x12), 0x42);
  f.trailing = bytes_of("tail");
  write_file(dir.file("E1.MVL"), build_file(f));

  std::optional<level_file> from = open_read(dir.file("E2.MVL"));
  ASSERT_TRUE(from);
  recorder rep;
  backup_registry backups;
  locked_opening in = open_locked_level_file(dir.file("E1.MVL"), {}, rep);
  ASSERT_TRUE(in.file);
  const auto renamed = [](MVLMAP m, const char* name, std::uint32_t specials) {
    std::memset(m.Name, 0, name_size);
    std::memcpy(m.Name, name, std::strlen(name));
    m.MapSpecials = specials;
    return m;
  };
  const MVLMAP& own = in.file->header().levels[0];
  // The same record over the same planes is no change.
  EXPECT_FALSE(
      replacement_changes_file(*in.file, level_edit{{{0, copy_with_record{{&in.file->reading(), 0}, own}}}}));
  level_edit e;
  e.changes.push_back({7, copy_with_record{{&*from, 3}, renamed(from->level(3), "Copied", 5)}});
  // A move within the file: the level in slot 0 goes to slot 4, renamed.
  e.changes.push_back({4, copy_with_record{{&in.file->reading(), 0}, renamed(own, "Moved", 0)}});
  e.changes.push_back({0, clear_slot{}});
  const edit_result done = apply_level_edit(*in.file, e, backups, rep);
  ASSERT_EQ(done.status, edit_status::written) << static_cast<int>(done.refusal);
  EXPECT_TRUE(rep.errors().empty());
  in.file.reset();

  fixture want = f;
  fixture_level moved = f.levels[0];
  moved.slot = 4;
  moved.name = "Moved";
  donor.slot = 7;
  donor.name = "Copied";
  donor.specials = 5;
  want.levels = {f.levels[1], moved, donor};
  EXPECT_EQ(read_file(dir.file("E1.MVL")), build_file(want));
}

// One edit of the file at path, which must be written.
void edit_once(const std::string& path, const slot_change& c) {
  recorder rep;
  backup_registry backups;
  locked_opening in = open_locked_level_file(path, {}, rep);
  ASSERT_TRUE(in.file);
  slot_change change = c;
  if (auto* r = std::get_if<put_planes>(&change.change)) r->record.used = 1;
  const edit_result done = apply_level_edit(*in.file, level_edit{{change}}, backups, rep);
  ASSERT_EQ(done.status, edit_status::written) << static_cast<int>(done.refusal);
}

// A file without a used level has no planes to end its trailing data: it
// starts after the header, and an edit copies it from there, so emptying a
// slot and filling it again gives the file it was.
TEST(LevelEdit, DeletingAndAddingLevelsKeepsTheFileSize) {
  scratch_dir dir;
  fixture_level zeros;  // what an empty slot filled with word 0 stores
  zeros.tag = 0xABCD;
  for (bytes& plane : zeros.planes) plane = compress(zero_plane(), 0xABCD);
  fixture with_level;
  with_level.levels = {zeros};
  with_level.trailing = bytes_of("12345");
  fixture without_level;
  without_level.trailing = with_level.trailing;
  write_file(dir.file("T.MVL"), build_file(with_level));

  put_planes fill;
  fill.record.RLEWtag = zeros.tag;
  fill.record.CRC = zeros.crc;
  std::memcpy(fill.record.Name, "Level", 5);
  for (int p = 0; p < num_planes; ++p) {
    fill.raw[p] = zero_plane();
    fill.storage[p] = plane_storage::compressed;
  }
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    edit_once(dir.file("T.MVL"), {0, clear_slot{}});
    EXPECT_EQ(read_file(dir.file("T.MVL")), build_file(without_level));
    std::optional<level_file> empty = open_read(dir.file("T.MVL"));
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->trailing().offset, header_size);
    EXPECT_EQ(empty->trailing().length, 5u);
    empty.reset();
    edit_once(dir.file("T.MVL"), {0, fill});
    EXPECT_EQ(read_file(dir.file("T.MVL")), build_file(with_level));
  }

  // A file of the header alone takes a level from another file and gives
  // it up again.
  write_file(dir.file("Z.MVL"), build_file(fixture{}));
  std::optional<level_file> source = open_read(dir.file("T.MVL"));
  ASSERT_TRUE(source);
  fixture copied;
  copied.levels = {zeros};
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    edit_once(dir.file("Z.MVL"), {0, copy_level{&*source, 0}});
    EXPECT_EQ(read_file(dir.file("Z.MVL")), build_file(copied));
    edit_once(dir.file("Z.MVL"), {0, clear_slot{}});
    EXPECT_EQ(read_file(dir.file("Z.MVL")).size(), header_size);
  }
}

// The check value of new planes is the one the caller asks for, but for
// the old value carried over while it was the old planes' check value,
// which follows the planes unless the caller asks for it exactly.
TEST(LevelEdit, NewPlanesRecordTheCheckValueAsked) {
  fixture_level l = level(0, 0x40, true);
  const std::uint32_t old_check =
      fold_check_value(0, l.planes[2].data(), static_cast<std::uint32_t>(l.planes[2].size()));
  fixture_level want = level(0, 0x70, true);
  const std::uint32_t new_check =
      fold_check_value(0, want.planes[2].data(), static_cast<std::uint32_t>(want.planes[2].size()));
  const struct {
    const char* what;
    std::uint32_t old_crc, asked;
    check_value_rule rule;
    std::uint32_t recorded;
    check_value_fate fate;
  } cases[] = {
      {"old check value carried over", old_check, old_check, check_value_rule::follow_planes, new_check,
       check_value_fate::recomputed},
      {"another value asked", old_check, 0x5EED, check_value_rule::follow_planes, 0x5EED, check_value_fate::kept},
      {"old check value asked exactly", old_check, old_check, check_value_rule::exact, old_check,
       check_value_fate::kept},
      {"old value no check value", 0x1234, 0x1234, check_value_rule::follow_planes, 0x1234,
       check_value_fate::kept},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    scratch_dir dir;
    fixture f;
    l.crc = c.old_crc;
    f.levels = {l};
    write_file(dir.file("E1.MVL"), build_file(f));
    recorder rep;
    backup_registry backups;
    locked_opening in = open_locked_level_file(dir.file("E1.MVL"), {}, rep);
    ASSERT_TRUE(in.file);
    put_planes r = new_planes(in.file->header().levels[0], 0x70, plane_storage::compressed);
    r.record.CRC = c.asked;
    r.check = c.rule;
    const edit_result done = apply_level_edit(*in.file, level_edit{{{0, r}}}, backups, rep);
    ASSERT_EQ(done.status, edit_status::written);
    EXPECT_EQ(done.check[0], c.fate);
    in.file.reset();
    want.crc = c.recorded;
    f.levels = {want};
    EXPECT_EQ(read_file(dir.file("E1.MVL")), build_file(f));
  }
}

TEST(LevelEdit, AWrongEditIsRefusedBeforeAnythingIsWritten) {
  scratch_dir dir;
  fixture f;
  f.levels = {level(0, 0x10, true), level(1, 0x20, false)};
  const bytes original = build_file(f);
  write_file(dir.file("E1.MVL"), original);
  recorder rep;
  backup_registry backups;
  locked_opening in = open_locked_level_file(dir.file("E1.MVL"), {}, rep);
  ASSERT_TRUE(in.file);
  const mvl_header& hdr = in.file->header();
  MVLMAP retagged = hdr.levels[0];
  retagged.RLEWtag = 0x5555;
  MVLMAP unused = hdr.levels[1];
  unused.used = 0;
  std::optional<level_file> self = open_read(dir.file("E1.MVL"));
  ASSERT_TRUE(self);
  // A copy under a new record follows a new record's rules.
  const auto copy_as = [&](int slot, const MVLMAP& record) { return copy_with_record{{&*self, slot}, record}; };
  const struct {
    level_edit edit;
    edit_refusal refusal;
    int slot;
  } cases[] = {
      {{{{1, clear_slot{}}, {1, clear_slot{}}}}, edit_refusal::changed_twice, 1},
      {{{{100, clear_slot{}}}}, edit_refusal::not_a_slot, 100},
      {{{{5, put_record{hdr.levels[1]}}}}, edit_refusal::record_needs_used_slot, 5},
      {{{{1, put_record{unused}}}}, edit_refusal::record_must_be_used, 1},
      {{{{0, put_record{retagged}}}}, edit_refusal::tag_of_compressed_planes, 0},
      {{{{2, copy_level{}}}}, edit_refusal::no_level_to_copy, 2},
      {{{{2, copy_with_record{}}}}, edit_refusal::no_level_to_copy, 2},
      {{{{3, copy_as(5, hdr.levels[1])}}}, edit_refusal::record_needs_used_slot, 3},
      {{{{3, copy_as(1, unused)}}}, edit_refusal::record_must_be_used, 3},
      {{{{3, copy_as(0, retagged)}}}, edit_refusal::tag_of_compressed_planes, 3},
  };
  for (const auto& c : cases) {
    const edit_result done = apply_level_edit(*in.file, c.edit, backups, rep);
    EXPECT_EQ(done.status, edit_status::refused);
    EXPECT_EQ(done.refusal, c.refusal);
    EXPECT_EQ(done.refused_slot, c.slot);
  }
  in.file.reset();
  EXPECT_EQ(read_file(dir.file("E1.MVL")), original);
  EXPECT_FALSE(file_exists(dir.file("E1.bak")));
}

// The import's record rules, on a file with a used raw slot 0 and empty slot 1.
TEST(LevelEdit, ImportRecordRules) {
  fixture f;
  fixture_level used = level(0, 0x10, false, 0x600);
  f.levels = {used};
  scratch_dir dir;
  write_file(dir.file("E1.MVL"), build_file(f));
  std::optional<level_file> file = open_read(dir.file("E1.MVL"));
  ASSERT_TRUE(file);
  const mvl_header& hdr = file->header();
  std::array<std::uint8_t, name_size> map_name{};
  std::memcpy(map_name.data(), "Map name", 8);

  level_import req;
  for (auto& w : req.words) w.assign(plane_words, 7);
  req.slot = 1;
  EXPECT_EQ(plan_import(hdr, req).refusal, import_refusal::empty_slot_without_tag);
  req.map_tag = 0x100;
  EXPECT_EQ(plan_import(hdr, req).refusal, import_refusal::empty_slot_without_name);
  req.map_name = map_name;
  req.map_specials = 9;
  import_plan plan = plan_import(hdr, req);
  ASSERT_EQ(plan.refusal, import_refusal::none);
  const auto& fresh = std::get<put_planes>(plan.change.change);
  EXPECT_EQ(fresh.record.used, 1u);
  // As asked: the edit records it as 0xBEEF when it codes the planes.
  EXPECT_EQ(fresh.record.RLEWtag, 0x100u);
  EXPECT_EQ(fresh.record.MapSpecials, 9u);
  EXPECT_EQ(level_name(fresh.record), "Map name");
  for (auto s : fresh.storage) EXPECT_EQ(s, plane_storage::compressed);

  // A used slot keeps its record and its raw planes unless told.
  req.slot = 0;
  req.map_tag = 0x700;
  req.map_name.reset();
  req.map_names_level = true;
  EXPECT_EQ(plan_import(hdr, req).refusal, import_refusal::map_name_unusable);
  req.map_names_level = false;
  plan = plan_import(hdr, req);
  const auto& kept = std::get<put_planes>(plan.change.change);
  EXPECT_EQ(kept.record.RLEWtag, 0x600u);
  EXPECT_EQ(kept.record.CRC, used.crc);
  EXPECT_EQ(level_name(kept.record), "Level 0");
  for (auto s : kept.storage) EXPECT_EQ(s, plane_storage::raw);
  EXPECT_EQ(kept.raw[2], plane_bytes(req.words[2]));
  req.storage = import_storage::compressed;
  req.tag = 0x42;
  req.name = map_name;
  plan = plan_import(hdr, req);
  const auto& told = std::get<put_planes>(plan.change.change);
  EXPECT_EQ(told.record.RLEWtag, 0x42u);
  EXPECT_EQ(level_name(told.record), "Map name");
  for (auto s : told.storage) EXPECT_EQ(s, plane_storage::compressed);

  req.words[1].pop_back();
  plan = plan_import(hdr, req);
  EXPECT_EQ(plan.refusal, import_refusal::plane_size);
  EXPECT_EQ(plan.plane, 1);
}

}  // namespace

namespace {

// raw with each OLD of `pairs` given its NEW, all at once.
bytes with_words_replaced(bytes raw, const std::vector<std::pair<std::uint16_t, std::uint16_t>>& pairs) {
  for (std::size_t i = 0; i < plane_words; ++i) {
    const auto w = static_cast<std::uint16_t>(raw[2 * i] | raw[2 * i + 1] << 8);
    for (const auto& [from, to] : pairs)
      if (w == from) {
        raw[2 * i] = static_cast<std::uint8_t>(to & 0xFF);
        raw[2 * i + 1] = static_cast<std::uint8_t>(to >> 8);
        break;
      }
  }
  return raw;
}

std::uint32_t check_of(const bytes& stored) {
  return fold_check_value(0, stored.data(), static_cast<std::uint32_t>(stored.size()));
}

// Slot 0 raw; 2 compressed, its S a stream that coding the plane again would
// not give and its check value its planes'; 3 compressed; 4 compressed
// under a tag below 0x500.
fixture words_fixture() {
  fixture f;
  f.levels = {level(0, 0x100, false), level(2, 0x200, true), level(3, 0x300, true), level(4, 0x400, true, 0x123)};
  f.levels[1].planes[1] = first_run_cut(runs_plane(0x201), 0xABCD);
  f.levels[1].crc = check_of(f.levels[1].planes[2]);
  f.trailing = bytes_of("tail");
  return f;
}

}  // namespace

// Words replaced in one plane of a level, the pairs at once, and new words
// given for one plane with none for the others: that plane stored as it was
// (raw stays raw, a stream is coded anew), every other plane byte for byte,
// the check value following the planes where it was theirs.
TEST(LevelEdit, WordsOfOnePlaneReplacedAndThePlanesGivenNoBytesKept) {
  scratch_dir dir;
  const fixture f = words_fixture();
  write_file(dir.file("E1.MVL"), build_file(f));
  recorder rep;
  backup_registry backups;
  locked_opening in = open_locked_level_file(dir.file("E1.MVL"), {}, rep);
  ASSERT_TRUE(in.file);
  // runs_plane(v) holds v to v + 31, 512 cells each.
  const std::vector<std::pair<std::uint16_t, std::uint16_t>> swap = {{0x101, 0x102}, {0x102, 0x101}};
  const std::vector<std::pair<std::uint16_t, std::uint16_t>> five = {
      {0x202, 0x7777}, {0x203, 0x204}, {0x204, 0x203}, {0x205, 0x205}, {0x9999, 1}};
  put_planes one;
  one.record = in.file->header().levels[3];
  one.storage = storage_for(import_storage::as_stored, &one.record);
  one.raw[0] = runs_plane(0x350);
  level_edit e;
  e.changes.push_back({0, replace_plane_words{0, swap}});
  e.changes.push_back({2, replace_plane_words{2, five}});
  e.changes.push_back({3, one});
  ASSERT_TRUE(replacement_changes_file(*in.file, e));
  const edit_result done = apply_level_edit(*in.file, e, backups, rep);
  ASSERT_EQ(done.status, edit_status::written) << static_cast<int>(done.refusal);
  EXPECT_TRUE(rep.errors().empty());
  EXPECT_EQ(done.check[0], check_value_fate::kept);
  EXPECT_EQ(done.check[2], check_value_fate::recomputed);
  in.file.reset();

  fixture want = f;
  want.levels[0].planes[0] = with_words_replaced(runs_plane(0x100), swap);
  want.levels[1].planes[2] = compress(with_words_replaced(runs_plane(0x202), five), 0xABCD);
  want.levels[1].crc = check_of(want.levels[1].planes[2]);
  want.levels[2].planes[0] = compress(runs_plane(0x350), 0xABCD);
  EXPECT_EQ(read_file(dir.file("E1.MVL")), build_file(want));
  EXPECT_EQ(read_file(dir.file("E1.bak")), build_file(f));
}

// A plane coded anew records a tag below 0x500 as 0xBEEF, and every stream
// of the level is then coded with it, those of the planes kept too.
TEST(LevelEdit, WordsReplacedUnderASmallTagCodeEveryStreamWithBeef) {
  scratch_dir dir;
  const fixture f = words_fixture();
  write_file(dir.file("E1.MVL"), build_file(f));
  recorder rep;
  backup_registry backups;
  locked_opening in = open_locked_level_file(dir.file("E1.MVL"), {}, rep);
  ASSERT_TRUE(in.file);
  const edit_result done =
      apply_level_edit(*in.file, level_edit{{{4, replace_plane_words{1, {{0x401, 0x7777}}}}}}, backups, rep);
  ASSERT_EQ(done.status, edit_status::written) << static_cast<int>(done.refusal);
  in.file.reset();
  fixture want = f;
  fixture_level& l = want.levels[3];
  l.tag = 0xBEEF;
  for (int p = 0; p < num_planes; ++p) {
    const bytes raw = runs_plane(static_cast<std::uint16_t>(0x400 + p));
    l.planes[p] = compress(p == 1 ? with_words_replaced(raw, {{0x401, 0x7777}}) : raw, 0xBEEF);
  }
  EXPECT_EQ(read_file(dir.file("E1.MVL")), build_file(want));
}

// What cannot be done is refused, or fails, before the file is replaced;
// words that are not there change nothing.
TEST(LevelEdit, WordsToReplaceWhereThereAreNoneOrNoPlaneToReplaceThemIn) {
  scratch_dir dir;
  fixture f = words_fixture();
  fixture_level bad = level(6, 0x600, true);
  bad.planes[0] = compress(runs_plane(0x600), 0x1111);  // another tag: does not expand
  f.levels.push_back(bad);
  const bytes original = build_file(f);
  write_file(dir.file("E1.MVL"), original);
  recorder rep;
  backup_registry backups;
  locked_opening in = open_locked_level_file(dir.file("E1.MVL"), {}, rep);
  ASSERT_TRUE(in.file);
  put_planes kept_of_nothing;
  kept_of_nothing.record = in.file->header().levels[0];
  kept_of_nothing.raw[0] = runs_plane(0x10);
  const struct {
    const char* what;
    slot_change change;
    edit_refusal refusal;
  } refused[] = {
      {"an empty slot", {1, replace_plane_words{0, {{1, 2}}}}, edit_refusal::no_words_to_replace},
      {"no plane", {0, replace_plane_words{3, {{1, 2}}}}, edit_refusal::no_words_to_replace},
      {"no plane below", {0, replace_plane_words{-1, {{1, 2}}}}, edit_refusal::no_words_to_replace},
      {"one OLD twice", {0, replace_plane_words{0, {{1, 2}, {3, 4}, {1, 5}}}}, edit_refusal::no_words_to_replace},
      {"planes of an empty slot given no bytes", {5, kept_of_nothing}, edit_refusal::plane_not_raw_size},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.what);
    const edit_result done = apply_level_edit(*in.file, level_edit{{c.change}}, backups, rep);
    EXPECT_EQ(done.status, edit_status::refused);
    EXPECT_EQ(done.refusal, c.refusal);
    EXPECT_EQ(done.refused_slot, c.change.slot);
  }
  EXPECT_EQ(apply_level_edit(*in.file, level_edit{{{2, replace_plane_words{0, {{0x9999, 1}, {0x201, 0x201}}}}}},
                             backups, rep)
                .status,
            edit_status::unchanged);
  ASSERT_TRUE(rep.errors().empty());
  const edit_result failed =
      apply_level_edit(*in.file, level_edit{{{6, replace_plane_words{0, {{0x600, 1}}}}}}, backups, rep);
  EXPECT_EQ(failed.status, edit_status::failed);
  ASSERT_EQ(rep.errors().size(), 1u);
  EXPECT_EQ(rep.errors()[0].kind, event_kind::decompress_failed);
  EXPECT_EQ(rep.errors()[0].slot, 6);
  EXPECT_EQ(rep.errors()[0].plane, 0);
  in.file.reset();
  EXPECT_EQ(read_file(dir.file("E1.MVL")), original);
  EXPECT_FALSE(file_exists(dir.file("E1.bak")));
}
