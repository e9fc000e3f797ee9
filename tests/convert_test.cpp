// Conversion end to end: the files -c and -d leave on disk, byte for byte,
// and what they say; every failure leaves the input as it was.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "levelgen.hpp"
#include "rle/internal.hpp"
#include "mvlfiles_internal.hpp"
#include "stream.hpp"
#include "expected_text.hpp"
#include "fixtures.hpp"
#include "tool_runner.hpp"

using namespace mavpack;

namespace {

// Builds the expected stored form of a plane by calling the library's own compressor, so tests
// that use it check where the tool puts a stream and which tag it uses, not the encoding itself.
// The encoding is pinned by the literal bytes in the first test. The output buffer is no larger
// than the input, so this suits planes that shrink, not noise; n then holds the length actually
// written.
bytes compressed(const bytes& raw, std::uint16_t tag) {
  bytes out(raw.size());
  std::uint16_t n = 0;
  EXPECT_TRUE(RLEW_Compress(raw.data(), out.data(), static_cast<std::uint16_t>(raw.size()), tag, &n));
  out.resize(n);
  return out;
}

// An out-of-range request records a test failure and yields an empty result, so a damaged output
// file does not make the test read past the buffer. The sum is widened to size_t first because
// start and length come from file fields and could wrap in 32 bits.
bytes slice(const bytes& b, std::uint32_t start, std::uint32_t length) {
  EXPECT_LE(static_cast<std::size_t>(start) + length, b.size());
  if (static_cast<std::size_t>(start) + length > b.size()) return {};
  return bytes(b.begin() + start, b.begin() + start + length);
}

// Reads a 32-bit value at a byte offset counted from the start of the level's record, not from the
// start of the file.
std::uint32_t field(const bytes& file, int lvl, std::size_t offset) {
  return get32(file, record_at(lvl) + offset);
}
std::uint32_t start_of(const bytes& f, int lvl, int p) { return get32(f, planestart_at(lvl, p)); }
std::uint32_t length_of(const bytes& f, int lvl, int p) { return get32(f, planelength_at(lvl, p)); }

// Every plane of every used level expands with the tag its level records.
void expect_planes(const bytes& file, const fixture& f) {
  // The loop does not look at the used flag, so callers must pass fixtures whose levels are all
  // used. The sample with its leftover record does not qualify.
  for (const fixture_level& l : f.levels) {
    // The record holds the tag in 32 bits while the codec takes 16, so a recorded 0x10000 expands
    // with tag 0.
    std::uint16_t tag = static_cast<std::uint16_t>(field(file, l.slot, mvl_field::RLEWtag));
    for (int p = 0; p < num_planes; ++p) {
      bytes stored = slice(file, start_of(file, l.slot, p), length_of(file, l.slot, p));
      bytes raw(raw_plane_size);
      // Length alone tells the two forms apart: exactly 32768 bytes means raw, any other length
      // means a compressed stream.
      if (stored.size() == raw_plane_size) {
        raw = stored;
      } else {
        // A failed ASSERT leaves this helper only; the calling test carries on with its next
        // statement.
        ASSERT_TRUE(
            RLEW_Expand(stored.data(), raw.data(), static_cast<std::uint16_t>(stored.size()), raw_plane_size, tag))
            << "level " << l.slot << " plane " << p;
      }
      bytes want = l.planes[p];
      // The fixture may itself hold a compressed plane. It is expanded with the fixture's tag, not
      // the recorded one, so the comparison still works after the tool has changed the tag.
      if (want.size() != raw_plane_size) {
        want.assign(raw_plane_size, 0);
        ASSERT_TRUE(RLEW_Expand(l.planes[p].data(), want.data(), static_cast<std::uint16_t>(l.planes[p].size()),
                                raw_plane_size, static_cast<std::uint16_t>(l.tag)));
      }
      EXPECT_EQ(raw, want) << "level " << l.slot << " plane " << p;
    }
  }
}

// Three levels in slots 0, 3 and 57 (raw planes, one of them all zero), an
// empty slot record with leftover fields, and a text after the planes.
fixture sample() {
  // Index and slot differ: levels[0], [1] and [2] sit in slots 0, 3 and 57, and levels[3] is the
  // unused slot 9. Tests index the vector for expected data and use the slot to find records in
  // the file.
  fixture f;
  int slots[] = {0, 3, 57};
  for (int i = 0; i < 3; ++i) {
    fixture_level l;
    l.slot = slots[i];
    l.crc = 0x1000u + static_cast<std::uint32_t>(i);
    l.tag = 0xABCD;
    l.specials = 0x20u + static_cast<std::uint32_t>(i);
    l.name = "Map " + std::to_string(i);
    // Each plane gets its own seed, 10 * i + p, giving 0 to 2, 10 to 12 and 20 to 22, so that
    // planes written in the wrong order or to the wrong level show up.
    for (int p = 0; p < num_planes; ++p) l.planes[p] = raw_plane(static_cast<std::uint32_t>(10 * i + p));
    f.levels.push_back(l);
  }
  f.levels[1].planes[2] = zero_plane();
  f.levels[1].tag = 0xBEEF;
  fixture_level ghost;  // an empty slot whose record is not all zero
  ghost.slot = 9;
  ghost.used = 0;
  ghost.tag = 0x0010;
  // Gives the empty slot an explicit start and length that match no real plane, so a tool that
  // trusted the plane fields without checking the used flag would be noticed.
  ghost.force[0] = true;
  ghost.start[0] = 0x12345;
  ghost.length[0] = raw_plane_size;
  f.levels.push_back(ghost);
  f.trailing = bytes_of("Notes on these levels.\n");
  return f;
}

// Walks the output with a running position: each stream must start exactly where the previous one
// ended, in slot order, and what follows the last one must be the trailing text and nothing more.
TEST(Compress, WritesPlanesBackToBackThenTrailingDataThenHeader) {
  scratch_dir dir;
  fixture f = sample();
  bytes input = build_file(f);
  write_file(dir.file("E1.MVL"), input);
  run_result r = run_mavpack({"-c", "E1.MVL"}, dir.path());
  EXPECT_EQ(r.out,
            one_file_run("E1.MVL", "Starting level : 000.\nStarting level : 003.\nStarting level : 057.\n", true));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(read_file(dir.file("E1.bak")), input);
  // The exact listing also proves that no temporary file is left behind.
  EXPECT_EQ(list_dir(dir.path()), (std::vector<std::string>{"E1.MVL", "E1.bak"}));

  bytes out = read_file(dir.file("E1.MVL"));
  EXPECT_EQ(slice(out, 0, mvl_field::records), slice(input, 0, mvl_field::records));
  std::uint32_t pos = header_size;
  // Stops at 3 to leave out levels[3], the unused slot, which has no planes in the output.
  for (int i = 0; i < 3; ++i) {
    const fixture_level& l = f.levels[static_cast<std::size_t>(i)];
    // Everything but the plane fields passes through unchanged.
    EXPECT_EQ(slice(out, record_at(l.slot), mvl_field::planestart),
              slice(input, record_at(l.slot), mvl_field::planestart));
    EXPECT_EQ(slice(out, record_at(l.slot) + mvl_field::Name, name_size),
              slice(input, record_at(l.slot) + mvl_field::Name, name_size));
    for (int p = 0; p < num_planes; ++p) {
      bytes stream = compressed(l.planes[p], static_cast<std::uint16_t>(l.tag));
      EXPECT_EQ(start_of(out, l.slot, p), pos);
      EXPECT_EQ(length_of(out, l.slot, p), stream.size());
      EXPECT_EQ(slice(out, pos, static_cast<std::uint32_t>(stream.size())), stream);
      pos += static_cast<std::uint32_t>(stream.size());
    }
  }
  // 32768 zero bytes are 16384 words, one run of 0x4000. The stream is tag, count and value, each
  // a little-endian word: EF BE, 00 40, 00 00, which makes 6 bytes.
  EXPECT_EQ(length_of(out, 3, 2), 6u);  // the zero plane under the tag 0xBEEF
  EXPECT_EQ(slice(out, start_of(out, 3, 2), 6), (bytes{0xEF, 0xBE, 0x00, 0x40, 0x00, 0x00}));
  // Empty slots, the leftover one included, are copied as they were.
  for (int slot : {1, 2, 9, 56, 58, 99})
    EXPECT_EQ(slice(out, record_at(slot), level_record_size), slice(input, record_at(slot), level_record_size));
  // The slice runs to the end of the file, so surplus bytes after the text would fail here too.
  EXPECT_EQ(slice(out, pos, static_cast<std::uint32_t>(out.size()) - pos), f.trailing);
}

TEST(Compress, RoundTripRestoresTheOriginalFile) {
  // From generated maps, noise and empty planes: -c then -d gives back the
  // input byte for byte (its planes lie back to back, as ours do).
  for (auto kind : {levelgen::plane_kind::map, levelgen::plane_kind::noise, levelgen::plane_kind::empty}) {
    scratch_dir dir;
    levelgen::options opt;
    opt.levels = 12;
    opt.seed = 5;
    opt.kind = kind;
    opt.extra_bytes = 40000;  // more than one 32 KB block
    bytes input = levelgen::make_file(opt);
    write_file(dir.file("R.MVL"), input);
    run_result c = run_mavpack({"-c", "-q", "R.MVL"}, dir.path());
    // The streamed output shows the tool's own messages when the status is wrong.
    EXPECT_EQ(c.status, 0) << c.out;
    bytes packed = read_file(dir.file("R.MVL"));
    run_result d = run_mavpack({"-d", "R.MVL"}, dir.path());
    EXPECT_EQ(d.status, 0) << d.out;
    EXPECT_EQ(read_file(dir.file("R.MVL")), input);
    // For maps and empty planes, -d makes a new backup of the packed file. For noise, -d finds
    // every plane raw and skips the file, so this is still the backup from -c, which equals packed
    // because packing changed nothing.
    EXPECT_EQ(read_file(dir.file("R.bak")), packed);
    if (kind == levelgen::plane_kind::noise) {
      EXPECT_EQ(packed, input) << "noise planes stay raw";
      // The message has to appear although -q is given.
      EXPECT_NE(c.out.find("Failed to compress."), std::string::npos);
    } else {
      // Dividing the input size keeps the bound independent of the generator: maps and empty
      // planes must shrink to under a quarter, the 40000 uncompressed extra bytes included.
      EXPECT_LT(packed.size(), input.size() / 4);
    }
  }
}

// Skipping is a success: status 0, no backup and an untouched directory. The two directions judge
// differently. One compressed plane in every used level is enough for -c to skip, while -d skips
// only if no plane is compressed. A file without used levels meets both conditions.
TEST(Compress, AlreadyInTheWantedStateIsSkipped) {
  struct row {
    const char* what;
    fixture f;
    const char* option;
    const char* message;
  };
  // Only plane 0 of each used level is compressed; planes 1 and 2 stay raw, and -c must still skip
  // the file.
  fixture compressed_one = sample();
  for (auto& l : compressed_one.levels)
    if (l.used) l.planes[0] = compressed(l.planes[0], static_cast<std::uint16_t>(l.tag));
  fixture no_levels;
  no_levels.trailing = bytes_of("x");
  row rows[] = {
      {"-c, every level has a compressed plane", compressed_one, "-c",
       "File is already compressed, skipping it.\n"},
      {"-d, every plane raw", sample(), "-d", "File is already decompressed, skipping it.\n"},
      {"-c, no used level", no_levels, "-c", "File is already compressed, skipping it.\n"},
      {"-d, no used level", no_levels, "-d", "File is already decompressed, skipping it.\n"},
  };
  for (const row& r : rows) {
    scratch_dir dir;
    bytes input = build_file(r.f);
    write_file(dir.file("S.MVL"), input);
    run_result res = run_mavpack({r.option, "S.MVL"}, dir.path());
    EXPECT_EQ(res.out, one_file_run("S.MVL", r.message, true)) << r.what;
    EXPECT_EQ(res.status, 0) << r.what;
    EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"S.MVL"}) << r.what;
    // With -q the skip message goes away, but the headline and summary that one_file_run builds
    // remain. The second run can use the same file because the first one left it alone.
    res = run_mavpack({"-q", r.option, "S.MVL"}, dir.path());
    EXPECT_EQ(res.out, one_file_run("S.MVL", "", true)) << r.what;
  }
}

TEST(Compress, CheckValueCoversTheLastPlaneOnly) {
  scratch_dir dir;
  fixture f = sample();
  write_file(dir.file("X.MVL"), build_file(f));
  // ASSERT, because the steps below read this output and later feed it to -d.
  ASSERT_EQ(run_mavpack({"-c", "-x", "X.MVL"}, dir.path()).status, 0);
  bytes out = read_file(dir.file("X.MVL"));
  // Level 3's plane 2 is written as EF BE 00 40 00 00.
  EXPECT_EQ(field(out, 3, mvl_field::CRC), 0x444D27u);
  // The leftover record sets no check value of its own, so this is the fixture's default, and -x
  // must not recompute it for an unused slot.
  EXPECT_EQ(field(out, 9, mvl_field::CRC), 0x12345678u) << "empty slots keep theirs";
  // Without -x the check value passes through.
  write_file(dir.file("Y.MVL"), build_file(f));
  ASSERT_EQ(run_mavpack({"-c", "Y.MVL"}, dir.path()).status, 0);
  // sample() gives index 1, which is slot 3, the value 0x1000 + 1.
  EXPECT_EQ(field(read_file(dir.file("Y.MVL")), 3, mvl_field::CRC), 0x1001u);
  // Expanded planes fold all 32768 bytes: a zero plane gives 0.
  ASSERT_EQ(run_mavpack({"-d", "-x", "X.MVL"}, dir.path()).status, 0);
  EXPECT_EQ(field(read_file(dir.file("X.MVL")), 3, mvl_field::CRC), 0u);
}

TEST(Compress, AllOptionLeavesOutTheTrailingData) {
  scratch_dir dir;
  fixture f = sample();
  write_file(dir.file("A.MVL"), build_file(f));
  ASSERT_EQ(run_mavpack({"-A", "-c", "A.MVL"}, dir.path()).status, 0);
  bytes out = read_file(dir.file("A.MVL"));
  // The file must end where the last plane of the last used slot ends; the 23 bytes of text would
  // otherwise follow.
  EXPECT_EQ(out.size(), start_of(out, 57, 2) + length_of(out, 57, 2));
}

// With -j a level with a bad plane is marked unused instead of failing the file. Its plane bytes
// are not dropped: they lie behind the last plane of the good levels, so they are copied as
// trailing data.
TEST(Compress, JunkedLevelBehindTheLastPlaneTravelsAsTrailingData) {
  scratch_dir dir;
  fixture f = sample();
  // Removes the unused slot 9 record, and the next line the text, so that whatever follows slot
  // 57's planes can only come from the bad level.
  f.levels.pop_back();
  f.trailing.clear();
  fixture_level bad = f.levels[0];
  // The bad level is added last and has the highest slot, which puts its planes behind all others
  // in the input.
  bad.slot = 70;
  bad.planes[2] = bytes(7, 1);  // odd length
  f.levels.push_back(bad);
  bytes input = build_file(f);
  write_file(dir.file("J.MVL"), input);
  run_result r = run_mavpack({"-c", "-j", "J.MVL"}, dir.path());
  EXPECT_EQ(r.out, one_file_run("J.MVL",
                                "Data plane has odd length.\nThis level is junk and will not be copied\n.\n"
                                "Starting level : 000.\nStarting level : 003.\nStarting level : 057.\n",
                                true));
  bytes out = read_file(dir.file("J.MVL"));
  // The comparison starts at the check value because the used flag, which lies before it, is the
  // part that changes.
  EXPECT_EQ(slice(out, record_at(70) + mvl_field::CRC, level_record_size - mvl_field::CRC),
            slice(input, record_at(70) + mvl_field::CRC, level_record_size - mvl_field::CRC));
  EXPECT_EQ(field(out, 70, mvl_field::used), 0u) << "junked: used is 0";
  std::uint32_t end = start_of(out, 57, 2) + length_of(out, 57, 2);
  std::uint32_t junk_start = start_of(input, 70, 0);
  // The expected tail is the bad level's two raw planes and its 7 odd bytes, 2 * 32768 + 7 = 65543
  // bytes.
  EXPECT_EQ(slice(out, end, static_cast<std::uint32_t>(out.size()) - end),
            slice(input, junk_start, static_cast<std::uint32_t>(input.size()) - junk_start));
  // Without -j the same file fails and stays as it was.
  write_file(dir.file("K.MVL"), input);
  r = run_mavpack({"-c", "K.MVL"}, dir.path());
  EXPECT_EQ(r.out, one_file_run("K.MVL", "Data plane has odd length.\n" + not_a_level_file, false));
  EXPECT_EQ(read_file(dir.file("K.MVL")), input);
}

// Only one backup is kept, holding the input of the latest conversion. An unrelated older
// E.bak-style file is replaced without a question, and after -c and then -d the backup is the
// packed file, not the first original.
TEST(Compress, SecondConversionReplacesTheBackup) {
  scratch_dir dir;
  bytes input = build_file(sample());
  write_file(dir.file("B.MVL"), input);
  write_file(dir.file("B.bak"), bytes_of("an old backup"));
  ASSERT_EQ(run_mavpack({"-c", "B.MVL"}, dir.path()).status, 0);
  EXPECT_EQ(read_file(dir.file("B.bak")), input);
  bytes packed = read_file(dir.file("B.MVL"));
  ASSERT_EQ(run_mavpack({"-d", "B.MVL"}, dir.path()).status, 0);
  EXPECT_EQ(read_file(dir.file("B.bak")), packed);
  EXPECT_EQ(read_file(dir.file("B.MVL")), input);
}

// Tags below 0x500 are replaced by 0xBEEF in the output. The pairs 0x4FF and 0x500 mark the
// border. The value 0x10000 shows that the full 32-bit field is compared: its low 16 bits are 0,
// yet it is kept.
TEST(Compress, SmallTagsAreRecordedAsBeefAndEveryPlaneReadsWithIt) {
  scratch_dir dir;
  fixture f;
  struct {
    int slot;
    std::uint32_t tag;
    std::uint32_t recorded;
  } tags[] = {{0, 0x4FF, 0xBEEF}, {1, 0, 0xBEEF}, {2, 0x500, 0x500}, {3, 0x10000, 0x10000}, {4, 0x100, 0xBEEF}};
  for (auto& t : tags) {
    fixture_level l;
    l.slot = t.slot;
    l.tag = t.tag;
    l.planes[0] = raw_plane(1);
    l.planes[1] = raw_plane(2);
    // Stored compressed with the level's own tag: under -c it must be
    // brought into line with the recorded tag.
    l.planes[2] = compressed(raw_plane(3), static_cast<std::uint16_t>(t.tag));
    f.levels.push_back(l);
  }
  // An all-raw level, so that -c has something to do.
  f.levels[4].planes[2] = raw_plane(5);
  // A plane holding the small tag as data, so a stale tag would misread.
  bytes tricky = raw_plane(4);
  // Puts the word 0x4FF into raw data of the level whose old tag is 0x4FF. Under 0xBEEF it is an
  // ordinary word; a reader still using 0x4FF would take it for the start of a run.
  put16(tricky, 100, 0x4FF);
  f.levels[0].planes[1] = tricky;
  write_file(dir.file("T.MVL"), build_file(f));
  ASSERT_EQ(run_mavpack({"-c", "T.MVL"}, dir.path()).status, 0);
  bytes out = read_file(dir.file("T.MVL"));
  for (auto& t : tags) EXPECT_EQ(field(out, t.slot, mvl_field::RLEWtag), t.recorded);
  expect_planes(out, f);
  // Tag 0x500 is kept, so the stored stream needs no new encoding and its length must not change.
  EXPECT_EQ(length_of(out, 2, 2), f.levels[2].planes[2].size()) << "same tag: copied as stored";
  // -d expands with the input's tag and records 0xBEEF.
  bytes original = build_file(f);
  write_file(dir.file("U.MVL"), original);
  ASSERT_EQ(run_mavpack({"-d", "U.MVL"}, dir.path()).status, 0);
  bytes expanded = read_file(dir.file("U.MVL"));
  // The replacement happens under -d as well, although the expanded planes no longer depend on a
  // tag.
  EXPECT_EQ(field(expanded, 0, mvl_field::RLEWtag), 0xBEEFu);
  expect_planes(expanded, f);
}

// Covers the three outcomes of a plane under -c: compressed, already compressed, and not
// compressible. The offsets in the text follow from the lengths, so changing a plane here means
// recalculating those after it.
TEST(Compress, DetailMessagesWithVerbose) {
  scratch_dir dir;
  fixture f;
  fixture_level mixed;
  mixed.planes[0] = zero_plane();
  // A run of 0x4000 words of value 7 under the fixture's default tag 0xABCD, which expands to
  // 32768 bytes.
  mixed.planes[1] = bytes{0xCD, 0xAB, 0x00, 0x40, 0x07, 0x00};
  mixed.planes[2] = bytes(raw_plane_size);
  levelgen::make_plane(levelgen::plane_kind::noise, 1, 0, 0, mixed.planes[2].data());
  fixture_level raw;
  raw.slot = 1;
  for (auto& p : raw.planes) p = zero_plane();
  f.levels = {mixed, raw};
  write_file(dir.file("V.MVL"), build_file(f));
  const std::string zero_compressed =
      "Plane needs compressing.\nCompressed to 6, Verifying.\nVerify succeeeded.\n";
  run_result r = run_mavpack({"-v", "-c", "V.MVL"}, dir.path());
  // The input planes lie back to back after the 6408-byte header: 6408 + 32768 = 39176, + 6 =
  // 39182, + 32768 = 71950, and so on.
  EXPECT_EQ(r.out, one_file_run("V.MVL",
                                "Starting level : 000.\n"
                                "\tReading plane 0 (32768 bytes at offset 6408).\n" +
                                    zero_compressed +
                                    "\tReading plane 1 (6 bytes at offset 39176).\n"
                                    "Plane already compressed.\n"
                                    "\tReading plane 2 (32768 bytes at offset 39182).\n"
                                    "Plane needs compressing.\nFailed to compress.\n"
                                    "Starting level : 001.\n"
                                    "\tReading plane 0 (32768 bytes at offset 71950).\n" +
                                    zero_compressed + "\tReading plane 1 (32768 bytes at offset 104718).\n" +
                                    zero_compressed + "\tReading plane 2 (32768 bytes at offset 137486).\n" +
                                    zero_compressed + "0 extra bytes to copy over.\n",
                                true));
  // The new file: 6, 6, 32768 for level 0 and 6, 6, 6 for level 1.
  r = run_mavpack({"-v", "-d", "V.MVL"}, dir.path());
  // Offsets now follow the packed lengths: 6408, 6414, 6420, then 6420 + 32768 = 39188 for level
  // 1, whose streams are 6 bytes apart.
  EXPECT_EQ(r.out, one_file_run("V.MVL",
                                "Starting level : 000.\n"
                                "\tReading plane 0 (6 bytes at offset 6408).\n"
                                "Plane needs decmpressing.\n"
                                "\tReading plane 1 (6 bytes at offset 6414).\n"
                                "Plane needs decmpressing.\n"
                                "\tReading plane 2 (32768 bytes at offset 6420).\n"
                                "Plane already decompressed.\n"
                                "Starting level : 001.\n"
                                "\tReading plane 0 (6 bytes at offset 39188).\n"
                                "Plane needs decmpressing.\n"
                                "\tReading plane 1 (6 bytes at offset 39194).\n"
                                "Plane needs decmpressing.\n"
                                "\tReading plane 2 (6 bytes at offset 39200).\n"
                                "Plane needs decmpressing.\n"
                                "0 extra bytes to copy over.\n",
                                true));
}

// Files that fail, each next to a healthy one in the same run: the failing
// input stays byte for byte, the healthy one is still converted.
struct failing_case {
  // Becomes the last part of the test's name, so it must be unique and hold only letters, digits
  // or underscores, as gtest requires.
  const char* name;
  bytes file;
  const char* option;
  // The exact text expected between the bad file's headline and the failure line.
  std::string messages;
};

// gtest finds this by overload and prints the case's name instead of dumping the whole file image.
void PrintTo(const failing_case& c, std::ostream* os) { *os << c.name; }

class Failing : public ::testing::TestWithParam<failing_case> {};

// The bad file comes first, so the good one is converted only if the run continues after a
// failure. One failure is enough to make the exit status 1.
TEST_P(Failing, InputStaysAndTheRunGoesOn) {
  const failing_case& c = GetParam();
  scratch_dir dir;
  write_file(dir.file("BAD.MVL"), c.file);
  // One compressed plane and raw ones: converted both ways.
  fixture healthy = sample();
  // The compressed plane gives -d something to do, and the all-raw levels do the same for -c, so
  // the good file is never skipped. The tag must match the one sample() gives level 0.
  healthy.levels[0].planes[0] = compressed(healthy.levels[0].planes[0], 0xABCD);
  bytes good = build_file(healthy);
  write_file(dir.file("GOOD.MVL"), good);
  run_result r = run_mavpack({"-q", c.option, "BAD.MVL", "GOOD.MVL"}, dir.path());
  EXPECT_EQ(r.out,
            banner + headline(1, "BAD.MVL") + c.messages + file_failed + headline(2, "GOOD.MVL") + summary(2, 1));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(read_file(dir.file("BAD.MVL")), c.file);
  EXPECT_FALSE(file_exists(dir.file("BAD.bak")));
  // The backup exists only if the conversion took place, which makes it the proof that the second
  // file was handled.
  EXPECT_EQ(read_file(dir.file("GOOD.bak")), good);
}

bytes bad_stream_file() {
  fixture f = sample();
  f.levels[1].planes[1] = bytes{0xCD, 0xAB, 0x00, 0x40, 0x00, 0x00, 0x01, 0x00};  // 32770 bytes
  return build_file(f);
}
// The damaged level recorded with a tag below 0x500: its stored plane must
// be expanded to be compressed again under 0xBEEF.
bytes retagged(bytes file) {
  // Patches the finished file at slot 3, so only the recorded tag changes and the stored plane
  // bytes stay as built.
  put32(file, record_at(3) + mvl_field::RLEWtag, 0xAB);
  return file;
}
bytes cut_token_file() {
  fixture f = sample();
  // One plain word 0, then the tag 0xABCD with neither count nor value behind it.
  f.levels[0].planes[0] = bytes{0x00, 0x00, 0xCD, 0xAB};  // tag as the last word
  return build_file(f);
}
bytes header_only(bytes b) {
  // 6000 is less than the 6408-byte header, so the file ends before any plane data begins.
  b.resize(6000);
  return b;
}
bytes compressed_stream_too_short() {
  fixture f = sample();
  // The count 0x3FFF is 16383 words, or 32766 bytes, one word short of a full plane.
  f.levels[0].planes[1] = bytes{0xCD, 0xAB, 0xFF, 0x3F, 0x00, 0x00};  // 32766 bytes
  return build_file(f);
}

TEST(Compress, StoredPlaneUnderItsOwnTagIsCopiedAsItIsEvenWhenDamaged) {
  // Only what is converted changes; a stored plane is not the tool's to judge.
  scratch_dir dir;
  const bytes input = bad_stream_file();
  write_file(dir.file("D.MVL"), input);
  run_result r = run_mavpack({"-q", "-c", "D.MVL"}, dir.path());
  EXPECT_EQ(r.out, one_file_run("D.MVL", "", true));
  const bytes out = read_file(dir.file("D.MVL"));
  // The plane may have moved because planes before it shrank, so each side is located through its
  // own file's record.
  EXPECT_EQ(slice(out, start_of(out, 3, 1), length_of(out, 3, 1)),
            slice(input, start_of(input, 3, 1), length_of(input, 3, 1)));
  EXPECT_EQ(read_file(dir.file("D.bak")), input);
}

INSTANTIATE_TEST_SUITE_P(
    Files, Failing,
    ::testing::Values(
        failing_case{"StreamTooLong", bad_stream_file(), "-d", "Failed to decompress.\n"},
        failing_case{"BrokenStoredPlaneToBeRetagged", retagged(bad_stream_file()), "-c",
                     "Failed to decompress.\n"},
        failing_case{"StreamTooShort", compressed_stream_too_short(), "-d", "Failed to decompress.\n"},
        failing_case{"CutOffToken", cut_token_file(), "-d", "Failed to decompress.\n"},
        failing_case{"Truncated", header_only(build_file(sample())), "-c",
                     "Data plane extends past EOF.\n"
                     "Data plane extends past EOF.\nData plane extends past EOF.\n" +
                         not_a_level_file},
        failing_case{"NotALevelFile", bytes_of("MZ this is something else entirely"), "-c", no_header}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Replace, InputThatItsBackupNameNamesIsRefused) {
  scratch_dir dir;
  bytes input = build_file(sample());
  write_file(dir.file("E1.bak"), input);
  // The backup name is the input's with its extension replaced by .bak, so here both are the same.
  run_result r = run_mavpack({"-c", "E1.bak"}, dir.path());
  EXPECT_EQ(r.out, one_file_run("E1.bak", "Couldn't rename E1.bak to E1.bak.\n", false));
  EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"E1.bak"});
  EXPECT_EQ(read_file(dir.file("E1.bak")), input);
  // The same file under a second name, a hard link, counts as the same.
  write_file(dir.file("E2.MVL"), input);
  ASSERT_EQ(link(dir.file("E2.MVL").c_str(), dir.file("E2.bak").c_str()), 0);
  // The two names differ as text but lead to one file, so comparing strings would not be enough to
  // refuse this.
  r = run_mavpack({"-c", "./E2.MVL"}, dir.path());
  EXPECT_EQ(r.out, one_file_run("./E2.MVL", "Couldn't rename ./E2.MVL to ./E2.bak.\n", false));
  EXPECT_EQ(read_file(dir.file("E2.MVL")), input);
}

TEST(Replace, InputNamedLikeItsTemporaryFileIsRefused) {
  scratch_dir dir;
  bytes input = build_file(sample());
  // tmp_leaf() is the temporary name the conversion will use. The tests that depend on it call
  // run_in_process and pass full paths, as that helper takes no directory.
  std::string name = dir.file(tmp_leaf());
  write_file(name, input);
  run_result r = run_in_process({"-c", name});
  EXPECT_EQ(r.out, one_file_run(name, "Could not create temp file.\n", false));
  EXPECT_EQ(r.status, 1);
  // The input must still be there: a leftover at this name is normally removed, as the next test
  // shows, but not when it is the input itself.
  EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{tmp_leaf()});
  EXPECT_EQ(read_file(name), input);
}

TEST(Replace, LeftoversAndPlantedLinksAtTheTemporaryNameAreNotFollowed) {
  scratch_dir dir;
  bytes input = build_file(sample());
  write_file(dir.file("E1.MVL"), input);
  write_file(dir.file("victim"), bytes_of("must survive"));
  // Opening the temporary name for writing through this link would overwrite victim. The link
  // itself has to be removed and a new file created in its place.
  ASSERT_EQ(symlink(dir.file("victim").c_str(), dir.file(tmp_leaf()).c_str()), 0);
  run_result r = run_in_process({"-q", "-c", dir.file("E1.MVL")});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(read_file(dir.file("victim")), bytes_of("must survive"));
  EXPECT_EQ(list_dir(dir.path()), (std::vector<std::string>{"E1.MVL", "E1.bak", "victim"}));
  // A plain leftover is removed and replaced.
  write_file(dir.file(tmp_leaf()), bytes(100000, 9));
  write_file(dir.file("E2.MVL"), input);
  r = run_in_process({"-q", "-c", dir.file("E2.MVL")});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(file_exists(dir.file(tmp_leaf())));
  // Both outputs come from the same input, so any bytes surviving from the 100000-byte leftover
  // would make them differ.
  EXPECT_EQ(read_file(dir.file("E2.MVL")), read_file(dir.file("E1.MVL")));
}

TEST(Replace, NewFileKeepsTheInputsPermissionBits) {
  for (mode_t mode : {0600, 0640, 0755}) {
    scratch_dir dir;
    write_file(dir.file("P.MVL"), build_file(sample()));
    // Set with chmod after creation, because the process's umask could mask bits out of a creation
    // mode.
    ASSERT_EQ(chmod(dir.file("P.MVL").c_str(), mode), 0);
    ASSERT_EQ(run_mavpack({"-c", "P.MVL"}, dir.path()).status, 0);
    struct stat st {};
    ASSERT_EQ(stat(dir.file("P.MVL").c_str(), &st), 0);
    // The mask strips the file type from st_mode and keeps the permission, set-id and sticky bits.
    EXPECT_EQ(st.st_mode & 07777, mode);
  }
}

TEST(Replace, FilesOfFourGigabytesAreListedButNotConverted) {
  // Their trailing data would be cut to its size modulo 2^32. The size is
  // looked at before anything else, the header included.
  scratch_dir dir;
  fixture f;
  fixture_level l;
  l.name = "Big";
  for (auto& p : l.planes) p = bytes{0xCD, 0xAB, 0x00, 0x40, 0x00, 0x00};
  f.levels = {l};
  const bytes input = build_file(f);
  write_file(dir.file("H.MVL"), input);
  // Modulo 2^32 this size equals input.size(), so code that kept only 32 bits would see a
  // perfectly good level file.
  ASSERT_EQ(truncate(dir.file("H.MVL").c_str(), 0x100000000LL + input.size()), 0);  // sparse
  write_file(dir.file("Z.MVL"), {});
  // Here the size modulo 2^32 is 0, which would look like an empty file; the size message must
  // come before any complaint about the header.
  ASSERT_EQ(truncate(dir.file("Z.MVL").c_str(), 0x100000000LL), 0);
  for (const char* mode : {"-c", "-d"}) {
    for (const char* name : {"H.MVL", "Z.MVL"}) {
      run_result r = run_mavpack({mode, name}, dir.path());
      EXPECT_EQ(r.out, one_file_run(name, "File is too large to convert.\n", false)) << mode;
    }
  }
  EXPECT_EQ(list_dir(dir.path()), (std::vector<std::string>{"H.MVL", "Z.MVL"}));
  // Listed with its true size: no plane passes its end, and the preview
  // starts behind the last plane as always.
  run_result r = run_mavpack({"H.MVL"}, dir.path());
  // The planes start at 0x1908 = 6408 and are 6 bytes each, so they end at 0x191a. The 2048
  // preview bytes behind them come from the sparse area and read as zeros.
  EXPECT_EQ(r.out, one_file_run("H.MVL",
                                "Level: 000 CRC      RLETag   Specials Compr Name\n"
                                "           12345678 0000abcd 00000000 Yes   Big\n"
                                "           W 00001908 00000006 S 0000190e 00000006 I 00001914 00000006 \n"
                                "\nExtra data after levels:\n" +
                                    std::string(2048, '\0'),
                                true));
}

TEST(Compress, DoubleDashEndsTheOptions) {
  // A file named like an option is converted, and not taken as -a.
  scratch_dir dir;
  const bytes input = build_file(sample());
  write_file(dir.file("-a.MVL"), input);
  run_result r = run_mavpack({"-q", "-c", "--", "-a.MVL"}, dir.path());
  EXPECT_EQ(r.out, one_file_run("-a.MVL", "", true));
  EXPECT_EQ(read_file(dir.file("-a.bak")), input);
  const bytes out = read_file(dir.file("-a.MVL"));
  const bytes tail = sample().trailing;
  // Guards the next line, which steps back from the end by the length of the text.
  ASSERT_GT(out.size(), tail.size());
  // The text would be missing if the file name had also switched on what -A does.
  EXPECT_EQ(bytes(out.end() - static_cast<std::ptrdiff_t>(tail.size()), out.end()), tail);
}

// Three nested directories of 200 characters and a 244-character file name give a path of well
// over 800 characters, while each single component stays below the usual limit of 255.
TEST(Replace, NamesOfAnyLength) {
  scratch_dir dir;
  std::string sub = dir.path();
  for (int i = 0; i < 3; ++i) {
    sub += "/" + std::string(200, static_cast<char>('a' + i));
    ASSERT_EQ(mkdir(sub.c_str(), 0700), 0);
  }
  std::string name = sub + "/" + std::string(240, 'L') + ".MVL";
  bytes input = build_file(sample());
  write_file(name, input);
  run_result r = run_mavpack({"-q", "-c", name}, dir.path());
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(read_file(sub + "/" + std::string(240, 'L') + ".bak"), input);
  // Exactly the new file and its backup: the temporary file must not remain in the deep directory
  // either.
  EXPECT_EQ(list_dir(sub).size(), 2u);
}

}  // namespace
