// Opening level files for reading only: the checks' results as data, the
// trailing data, and one level's planes as words.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "fault_hook.hpp"
#include "level_file_internal.hpp"
#include "mvlfiles_internal.hpp"
#include "rle/internal.hpp"
#include "test_support.hpp"

using namespace mavpack;

namespace {

std::optional<level_file> open_file(const std::string& path) {
  null_reporter quiet;
  level_file_opening opened = open_level_file(path, quiet);
  EXPECT_TRUE(opened.file) << path << ": " << static_cast<int>(opened.fault);
  return std::move(opened.file);
}

std::uint16_t word(const bytes& plane, int x, int y) {
  const std::size_t i = 2 * (static_cast<std::size_t>(y) * 128 + x);
  return static_cast<std::uint16_t>(plane[i] | plane[i + 1] << 8);
}

TEST(LevelFile, ReadsRawAndCompressedPlanesAsWords) {
  scratch_dir dir;
  fixture f;
  fixture_level l;
  l.slot = 4;
  l.tag = 0x5555FEED;  // only the low half is the stream's tag
  l.planes[0] = raw_plane(1);
  l.planes[1] = compress(raw_plane(2), 0xFEED);
  l.planes[2] = compress(zero_plane(), 0xFEED);
  f.levels.push_back(l);
  write_file(dir.file("a.mvl"), build_file(f));

  std::optional<level_file> file = open_file(dir.file("a.mvl"));
  ASSERT_TRUE(file);
  EXPECT_EQ(file->used_levels(), std::vector<int>{4});
  EXPECT_TRUE(file->failures().empty());
  const level_planes lp = read_level_planes(*file, 4);
  ASSERT_TRUE(lp.all_ok());
  const bytes expect[3] = {raw_plane(1), raw_plane(2), zero_plane()};
  for (int p = 0; p < 3; ++p) {
    ASSERT_EQ(lp.planes[p].words.size(), plane_words);
    for (int y : {0, 1, 77, 127})
      for (int x : {0, 5, 127}) EXPECT_EQ(lp.planes[p].at(x, y), word(expect[p], x, y)) << p;
  }
}

TEST(LevelFile, EachPlaneFailsOnItsOwn) {
  scratch_dir dir;
  fixture f;
  fixture_level l;
  l.slot = 0;
  l.planes[0] = compress(raw_plane(3), 0x1111);  // compressed with another tag
  l.planes[1] = raw_plane(4);
  l.planes[2] = raw_plane(5);
  fixture_level odd;
  odd.slot = 1;
  odd.planes[0] = raw_plane(6);
  odd.planes[1] = raw_plane(7);
  odd.planes[2] = bytes{1, 2, 3, 4};
  odd.force[2] = true;
  odd.start[2] = header_size;
  odd.length[2] = 3;
  f.levels = {l, odd};
  bytes content = build_file(f);
  // Level 0's last plane runs one word past the end of the file.
  put32(content, planestart_at(0, 2), static_cast<std::uint32_t>(content.size()) - raw_plane_size + 2);
  write_file(dir.file("b.mvl"), content);

  std::optional<level_file> file = open_file(dir.file("b.mvl"));
  ASSERT_TRUE(file);
  level_planes lp = read_level_planes(*file, 0);
  EXPECT_FALSE(lp.planes[0].ok);
  EXPECT_EQ(lp.planes[0].fault, plane_fault::bad_stream);
  EXPECT_TRUE(lp.planes[0].words.empty());
  EXPECT_TRUE(lp.planes[1].ok);
  EXPECT_EQ(lp.planes[1].at(3, 9), word(raw_plane(4), 3, 9));
  EXPECT_FALSE(lp.planes[2].ok);
  EXPECT_EQ(lp.planes[2].fault, plane_fault::failed_check);
  EXPECT_EQ(lp.planes[2].check, plane_check::past_eof);
  EXPECT_FALSE(lp.all_ok());

  lp = read_level_planes(*file, 1);
  EXPECT_TRUE(lp.planes[0].ok);
  EXPECT_TRUE(lp.planes[1].ok);
  EXPECT_EQ(lp.planes[2].fault, plane_fault::failed_check);
  EXPECT_EQ(lp.planes[2].check, plane_check::odd_length);
}

// One plane read alone is the plane as its level's reading gives it, its
// fault too, whatever the other planes hold; there is nothing to read of an
// empty slot or of no plane.
TEST(LevelFile, OnePlaneReadsAloneAsItsLevelsReadingGivesIt) {
  scratch_dir dir;
  fixture f;
  fixture_level l;
  l.slot = 2;
  l.planes[0] = compress(raw_plane(1), 0xABCD);
  l.planes[1] = raw_plane(2);
  l.planes[2] = compress(raw_plane(3), 0x1111);  // another tag: does not expand
  fixture_level cut;
  cut.slot = 5;
  cut.planes[0] = raw_plane(4);
  cut.planes[1] = raw_plane(5);
  cut.force[1] = true;  // past the end of the file
  cut.start[1] = 0x00100000;
  cut.length[1] = raw_plane_size;
  cut.planes[1].clear();
  cut.planes[2] = compress(zero_plane(), 0xABCD);
  f.levels = {l, cut};
  write_file(dir.file("p.mvl"), build_file(f));
  std::optional<level_file> file = open_file(dir.file("p.mvl"));
  ASSERT_TRUE(file);

  for (int slot : {2, 5}) {
    const level_planes all = read_level_planes(*file, slot);
    for (int p = 0; p < num_planes; ++p) {
      SCOPED_TRACE("slot " + std::to_string(slot) + " plane " + plane_letter(p));
      const std::optional<plane_data> one = read_level_plane(*file, slot, p);
      ASSERT_TRUE(one);
      EXPECT_EQ(one->ok, all.planes[p].ok);
      EXPECT_EQ(one->fault, all.planes[p].fault);
      EXPECT_EQ(one->check, all.planes[p].check);
      EXPECT_EQ(one->words, all.planes[p].words);
    }
  }
  const std::optional<plane_data> w = read_level_plane(*file, 2, 0);
  ASSERT_TRUE(w && w->ok);
  EXPECT_EQ(w->words, plane_words_of(raw_plane(1).data()));
  EXPECT_EQ(read_level_plane(*file, 2, 2)->fault, plane_fault::bad_stream);
  EXPECT_EQ(read_level_plane(*file, 5, 1)->check, plane_check::past_eof);

  // The plane's own bytes are all it reads: every read after its first fails.
  {
    fault_plan plan({{io_op::read, 2}, {io_op::read, 3}});
    const std::optional<plane_data> s = read_level_plane(*file, 2, 1);
    ASSERT_TRUE(s);
    EXPECT_TRUE(s->ok);
    EXPECT_EQ(s->words, plane_words_of(raw_plane(2).data()));
  }

  const struct {
    int slot, plane;
  } none[] = {{3, 0}, {0, 1}, {99, 2}, {-1, 0}, {100, 0}, {2, -1}, {2, 3}, {5, num_planes}};
  for (const auto& c : none)
    EXPECT_FALSE(read_level_plane(*file, c.slot, c.plane)) << "slot " << c.slot << " plane " << c.plane;
}

TEST(LevelFile, OpeningRefusesWhatIsNoLevelFile) {
  scratch_dir dir;
  fixture good;
  bytes wrong_version = build_file(good);
  put32(wrong_version, mvl_field::version, 0x102);
  bytes wrong_sig = build_file(good);
  wrong_sig[1] = 'v';
  const struct {
    const char* name;
    bytes content;
    opening_fault fault;
  } cases[] = {
      {"empty", {}, opening_fault::no_header},
      {"short", bytes_of("MVL1\x01\x01"), opening_fault::no_header},
      {"version", wrong_version, opening_fault::no_header},
      {"sig", wrong_sig, opening_fault::no_signature},
  };
  null_reporter quiet;
  for (const auto& c : cases) {
    write_file(dir.file(c.name), c.content);
    const level_file_opening opened = open_level_file(dir.file(c.name), quiet);
    EXPECT_FALSE(opened.file) << c.name;
    EXPECT_EQ(opened.fault, c.fault) << c.name;
    EXPECT_EQ(opened.err, 0) << c.name;
  }
  // The failed call reaches the reporter as an event, the error as a value.
  struct recorder final : reporter {
    std::vector<event> events;
    void report(const event& e) override { events.push_back(e); }
  } seen;
  level_file_opening opened = open_level_file(dir.file("missing"), seen);
  EXPECT_FALSE(opened.file);
  EXPECT_EQ(opened.fault, opening_fault::cannot_open);
  EXPECT_STREQ(opened.call, "open");
  EXPECT_EQ(opened.err, ENOENT);
  ASSERT_EQ(seen.events.size(), 1u);
  EXPECT_STREQ(seen.events[0].call, "open");
  EXPECT_EQ(seen.events[0].path, dir.file("missing"));
  EXPECT_EQ(seen.events[0].err, ENOENT);
  opened = open_level_file(dir.path(), quiet);
  EXPECT_FALSE(opened.file);
  EXPECT_EQ(opened.fault, opening_fault::directory);
}

TEST(LevelFile, TruncatedHeaderStillOpensAndItsPlanesFail) {
  // Eight bytes: every record reads past the end, so every slot looks used
  // and every plane lies beyond the file.
  scratch_dir dir;
  write_file(dir.file("t"), bytes_of(std::string("MVL1\x01\x01\0\0", 8)));
  std::optional<level_file> file = open_file(dir.file("t"));
  ASSERT_TRUE(file);
  EXPECT_EQ(file->size(), 8u);
  EXPECT_EQ(file->used_levels().size(), 100u);
  const level_planes lp = read_level_planes(*file, 99);
  for (const auto& p : lp.planes) {
    EXPECT_FALSE(p.ok);
    EXPECT_EQ(p.fault, plane_fault::failed_check);
    EXPECT_EQ(p.check, plane_check::odd_start);
  }
}

// Every failed check of every used level, by the table's stable ids, in
// slot, plane and table order; the same checks mavpack's opening runs.
TEST(LevelFile, ChecksFailedAreDataByTheirStableIds) {
  scratch_dir dir;
  fixture f;
  fixture_level good;
  good.slot = 1;
  for (int p = 0; p < 3; ++p) good.planes[p] = raw_plane(10 + p);
  fixture_level bad = good;
  bad.slot = 7;
  bad.force[0] = true;  // odd start, odd length
  bad.start[0] = header_size + 1;
  bad.length[0] = 3;
  bad.force[2] = true;  // too long, and from the trailing data past the end
  bad.start[2] = header_size + 9 * raw_plane_size;
  bad.length[2] = 0x20000;
  fixture_level empty_but_odd = good;  // an empty slot is never checked
  empty_but_odd.slot = 9;
  empty_but_odd.used = 0;
  empty_but_odd.force[1] = true;
  empty_but_odd.length[1] = 0;
  f.levels = {good, bad, empty_but_odd};
  f.trailing = bytes_of("tail!");
  write_file(dir.file("c.mvl"), build_file(f));

  std::optional<level_file> file = open_file(dir.file("c.mvl"));
  ASSERT_TRUE(file);
  EXPECT_EQ(file->used_levels(), (std::vector<int>{1, 7}));
  std::vector<std::string> got;
  for (const check_failure& e : file->failures())
    got.push_back(std::to_string(e.level) + plane_letter(e.plane) + " " + plane_check_id(e.check));
  EXPECT_EQ(got, (std::vector<std::string>{"7W odd_start", "7W odd_length", "7I too_long", "7I past_eof"}));
  EXPECT_EQ(file->failed_checks(7, 1), 0u);
  EXPECT_EQ(file->failed_checks(7, 2), check_bit(plane_check::too_long) | check_bit(plane_check::past_eof));

  // The table is what the ids come from.
  std::vector<std::string> ids;
  for (const plane_check_entry& c : plane_checks) ids.push_back(c.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"odd_start", "odd_length", "too_long", "zero_length", "past_eof"}));

  // The last-starting plane of a used level (7's I, past the end) bounds the
  // trailing data: the file ends before it, so there is none.
  EXPECT_EQ(file->trailing().offset, std::uint64_t{header_size} + 9 * raw_plane_size + 0x20000);
  EXPECT_EQ(file->trailing().length, 0u);

  // The planes that pass still read.
  const level_planes lp = read_level_planes(*file, 7);
  EXPECT_EQ(lp.planes[0].fault, plane_fault::failed_check);
  EXPECT_EQ(lp.planes[0].check, plane_check::odd_start);
  ASSERT_TRUE(lp.planes[1].ok);
  EXPECT_EQ(lp.planes[1].words, plane_words_of(raw_plane(11).data()));
  EXPECT_EQ(lp.planes[2].fault, plane_fault::failed_check);
  EXPECT_EQ(lp.planes[2].check, plane_check::too_long);  // the first of the two it fails
}

TEST(LevelFile, TrailingDataFollowsTheLastPlane) {
  scratch_dir dir;
  fixture f = one_raw_level(3);
  const bytes content = build_file(f);
  write_file(dir.file("d.mvl"), content);
  std::optional<level_file> file = open_file(dir.file("d.mvl"));
  ASSERT_TRUE(file);
  EXPECT_EQ(file->trailing().offset, std::uint64_t{header_size} + 3 * raw_plane_size);
  EXPECT_EQ(file->trailing().length, 4u);  // "tail"
  EXPECT_EQ(file->size(), content.size());
}

// The empty level file is the header of a file without levels, byte for
// byte as the header writer makes it, and it opens with no level and no
// trailing data.
TEST(LevelFile, AnEmptyLevelFileIsItsHeaderAlone) {
  scratch_dir dir;
  const char sig[4] = {'M', 'V', 'L', '1'};
  fixture none;
  std::memcpy(none.sig, sig, sizeof sig);
  const bytes made = empty_level_file(sig);
  EXPECT_EQ(made, build_file(none));
  write_file(dir.file("n.mvl"), made);
  std::optional<level_file> file = open_file(dir.file("n.mvl"));
  ASSERT_TRUE(file);
  EXPECT_TRUE(file->used_levels().empty());
  EXPECT_EQ(file->header().version, mvl_version);
  EXPECT_EQ(file->trailing().length, 0u);
}

TEST(LevelFile, TextOfRecordsAndPlanes) {
  MVLMAP m{};
  std::memcpy(m.Name, "Exactly twenty-four byte", 24);  // no NUL at all
  EXPECT_EQ(level_name(m), "Exactly twenty-four byte");
  m.Name[5] = 0;
  EXPECT_EQ(level_name(m), "Exact");
  EXPECT_EQ(hex_bytes("\x00\x7f\xa5Z", 4), "007fa55a");
  char digits[10] = "#########";
  EXPECT_EQ(hex_digits("\xff\x10\x09", 3, digits + 1), digits + 7);
  EXPECT_STREQ(digits, "#ff1009##");
  EXPECT_EQ(stream_tag(0x1234ABCDu), 0xABCD);
  const bytes raw = raw_plane(42);
  const std::vector<std::uint16_t> words = plane_words_of(raw.data());
  EXPECT_EQ(words.size(), plane_words);
  EXPECT_EQ(words[1], static_cast<std::uint16_t>(raw[2] | raw[3] << 8));
  EXPECT_EQ(plane_bytes(words), raw);
}

}  // namespace
