// mvlmap textconv in-process: the exact lines of a table of files (names
// that are not printable, planes that cannot be read, trailing data, files
// that are no level files), and what changes with storage and with one cell.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <sstream>

#include "commands/textconv.hpp"
#include "mavpack/level_file.hpp"
#include "test_support.hpp"

using namespace mavpack;
using namespace mvlmap;

namespace {

// A plane of long runs, which the codec shortens: a few words set on zeros.
bytes runny_plane(std::uint16_t v) {
  // Cell (127, 127) is the last one of the plane, so its word has to survive to the very end of
  // the data. With v 0x100 the two cells hold 0x0100 and 0x0101 and the others zero.
  bytes p = zero_plane();
  set_word(p, 3, 4, v);
  set_word(p, 127, 127, static_cast<std::uint16_t>(v + 1));
  return p;
}

// Each plane gets its own words, so planes that were swapped would show: W holds 0x100 and 0x101,
// S 0x200 and 0x201, I 0x300 and 0x301.
fixture_level runny_level(int slot) {
  fixture_level l;
  l.slot = slot;
  for (int p = 0; p < num_planes; ++p) l.planes[p] = runny_plane(static_cast<std::uint16_t>(0x100 * (p + 1)));
  return l;
}

// The line of row y of a plane, as the row form spells it.
std::string row_line(int slot, char letter, int y, const bytes& plane) {
  // A head such as "01 W 000:" is 9 characters, which with the closing null fits in 16 as long as
  // slots have two digits and rows three.
  char head[16];
  std::snprintf(head, sizeof head, "%02d %c %03d:", slot, letter, y);
  std::string line = head;
  for (int x = 0; x < map_side; ++x) {
    // A space, four hex digits and the closing null take 6 bytes of the 8.
    char w[8];
    std::snprintf(w, sizeof w, " %04x", word_at(plane, x, y));
    line += w;
  }
  return line;
}

// Splits at newlines and drops them, so a last line without its newline looks like any other here.
// That is why convert_bytes checks the end of the text before it calls this. Empty text gives no
// lines.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

struct converted {
  textconv_result result;
  std::vector<std::string> lines;
};

// Runs textconv on a file that lives only as long as this call, and joins the pieces it hands over
// before splitting them, so that a piece may end in the middle of a line.
converted convert_bytes(const bytes& file) {
  scratch_dir dir;
  write_file(dir.file("E1.MVL"), file);
  std::string text;
  converted c;
  // Returning true lets the conversion go on; false stands for a failed write, as the last check
  // of AFileThatCannotBeReadIsRefused uses it.
  c.result = textconv({dir.file("E1.MVL")}, [&](std::string_view piece) {
    text.append(piece);
    return true;
  });
  EXPECT_TRUE(text.empty() || text.back() == '\n');
  c.lines = lines_of(text);
  return c;
}
converted convert(const fixture& f) { return convert_bytes(build_file(f)); }

// Tells a row by its shape alone: 9 characters of head and 5 for each of 128 words, 649 in all. A
// full trailing line has only 19 + 64 = 83, so it cannot pass for one. The length is compared
// first, which keeps the indices within short lines.
bool is_row(const std::string& line) {
  return line.size() == 9 + 5 * map_side && line[2] == ' ' && line[4] == ' ' && line[8] == ':';
}
std::string repeated(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// One row of the table. Each plane that can be read adds 128 rows, so 384 means all three, and 256
// that one gave way to its fault line.
struct level_case {
  const char* what;
  std::function<void(fixture&)> change;  // of one runny level "Level" in slot 1, no trailing data
  std::vector<std::string> lines;        // every line but the rows, in order
  int rows;
};

// Every case compares all the lines that are not rows, exactly and in order, but only counts the
// rows. Their words are the matter of RowsSpellEveryWordInOrder.
TEST(Textconv, TableOfFiles) {
  const std::string first = "MAVORN level file signature \"MVL1\" version 257";
  const std::string stored = "01 stored W raw S raw I raw tag 0x0000abcd";
  const std::string record = "01 name \"Level\" specials 0x00000000 crc 0x12345678";
  const std::string counts = " specials 0x00000000 crc 0x12345678";
  const level_case cases[] = {
      {"a plain level", [](fixture&) {}, {first, record, stored}, 384},
      {"a control byte in the name: escaped as info does, and the field in hex",
       [](fixture& f) {
         f.levels[0].name = std::string(
             "A\x01"
             "B",
             3);
       },
       {first, "01 name \"A\\u0001B\" hex 410142" + std::string(42, '0') + counts, stored},
       384},
      {"bytes after the name's end: the same text, told apart by the hex",
       [](fixture& f) { f.levels[0].name = std::string("AB\0x", 4); },
       {first, "01 name \"AB\" hex 41420078" + std::string(40, '0') + counts, stored},
       384},
      {"a Latin-1 name",
       [](fixture& f) { f.levels[0].name = "Caf\xe9"; },
       {first, "01 name \"Caf\xc3\xa9\" hex 436166e9" + std::string(40, '0') + counts, stored},
       384},
      {"a name of 24 printable bytes needs no hex",
       [](fixture& f) { f.levels[0].name = std::string(24, 'x'); },
       {first, "01 name \"" + std::string(24, 'x') + "\"" + counts, stored},
       384},
      {"quotes and backslashes escaped",
       [](fixture& f) { f.levels[0].name = "a\"b\\c"; },
       {first, "01 name \"a\\\"b\\\\c\"" + counts, stored},
       384},
      {"specials, check value and tag in hex",
       [](fixture& f) {
         f.levels[0].specials = 0xDEADBEEF;
         f.levels[0].crc = 0x0102;
         f.levels[0].tag = 0x1234ABCD;
       },
       {first, "01 name \"Level\" specials 0xdeadbeef crc 0x00000102",
        "01 stored W raw S raw I raw tag 0x1234abcd"},
       384},
      {"a plane at an odd start: its fault instead of its rows",
       [](fixture& f) {
         // Only the start is at fault: the length stays that of a raw plane, and the storage line
         // is still expected to call S raw. The other two planes keep their rows, 2 * 128 = 256.
         f.levels[0].force[1] = true;
         f.levels[0].start[1] = header_size + 1;
         f.levels[0].length[1] = raw_plane_size;
       },
       {first, record, stored, "01 S fault: odd_start"},
       256},
      {"a compressed plane that does not expand",
       [](fixture& f) { f.levels[0].planes[2] = bytes_of(std::string("\x01\x02\x03\x04", 4)); },
       {first, record, "01 stored W raw S raw I compressed tag 0x0000abcd", "01 I fault: bad_stream"},
       256},
      {"trailing data: 32 bytes a line, offsets from its start",
       [](fixture& f) { f.trailing = bytes_of(std::string(33, 'z') + "\xff"); },
       {first, record, stored, "trailing 00000000: " + repeated("7a", 32), "trailing 00000020: 7aff"},
       384},
      {"no used level: the first line alone", [](fixture& f) { f.levels.clear(); }, {first}, 0},
      {"a signature that is not printable",
       [](fixture& f) {
         // Without levels the signature line stands alone, and the hex shows the changed third
         // byte: 4d 56 01 31.
         f.levels.clear();
         f.sig[2] = '\x01';
       },
       {"MAVORN level file signature \"MV\\u00011\" hex 4d560131 version 257"},
       0},
  };
  // Each case starts from a new fixture, so no change reaches the next one. The level and its name
  // are set before the change runs, since most changes write to levels[0] and some replace the
  // name.
  for (const level_case& c : cases) {
    SCOPED_TRACE(c.what);
    fixture f;
    f.levels = {runny_level(1)};
    f.levels[0].name = "Level";
    c.change(f);
    const converted got = convert(f);
    ASSERT_TRUE(got.result.ok);
    std::vector<std::string> others;
    int rows = 0;
    // push_back returns nothing, so the count is cast to void to give both branches of the
    // conditional the same type.
    for (const std::string& l : got.lines) is_row(l) ? void(++rows) : others.push_back(l);
    EXPECT_EQ(others, c.lines);
    EXPECT_EQ(rows, c.rows);
  }
}

// Compares each row in full with row_line, for two levels in different slots, which also fixes the
// order: levels as in the file, then planes W, S and I, then rows from 0 up.
TEST(Textconv, RowsSpellEveryWordInOrder) {
  fixture f;
  f.levels = {raw_level(3, 7), raw_level(42, 9)};
  set_word(f.levels[0].planes[0], 2, 17, 0x002a);
  const converted got = convert(f);
  ASSERT_TRUE(got.result.ok);
  // One signature line, then for each level a name line, a storage line and 384 rows: 1 + 2 * 386
  // = 773.
  ASSERT_EQ(got.lines.size(), 1 + 2 * (2 + 384u));
  // Rows of the first level begin at index 3, after the signature, name and storage lines. The
  // word of x 2 starts at 10 + 5 * 2 = 20. The two words before it are copied from the line
  // itself, as the loop below checks them.
  EXPECT_EQ(got.lines[3 + 17].substr(0, 24), "03 W 017: " + got.lines[3 + 17].substr(10, 10) + "002a");
  std::size_t at = 1;
  for (const fixture_level& l : f.levels) {
    // Steps over the name and storage lines of this level; at began at 1, past the signature line.
    at += 2;
    for (int p = 0; p < num_planes; ++p)
      for (int y = 0; y < map_side; ++y)
        ASSERT_EQ(got.lines[at++], row_line(l.slot, plane_letters[p], y, l.planes[p]));
  }
}

// A file that is no level file still converts with success: the first line gives the reason, and
// the bytes there are follow as trailing data.
TEST(Textconv, FilesWithoutALevelFilesHeader) {
  struct no_level_case {
    const char* what;
    bytes file;
    std::vector<std::string> lines;
  };
  // An empty list of lines marks the case whose output is too long to write out; it is checked by
  // its length and its ends instead.
  const no_level_case cases[] = {
      {"an empty file", {}, {"not a MAVORN level file: no_header"}},
      {"a short file: its bytes",
       bytes_of("MVL1"),
       {"not a MAVORN level file: no_header", "trailing 00000000: 4d564c31"}},
      {"another signature",
       [] {
         fixture f;
         f.sig[0] = 'X';
         return build_file(f);
       }(),
       {}},
  };
  for (const no_level_case& c : cases) {
    SCOPED_TRACE(c.what);
    const converted got = convert_bytes(c.file);
    ASSERT_TRUE(got.result.ok);
    if (c.lines.empty()) {
      // At 32 bytes a line the count is rounded up, plus the line with the reason. The last
      // offset, 0x1900, is 6400 = 200 * 32, so the header fills 201 lines.
      ASSERT_EQ(got.lines.size(), 1 + (header_size + 31) / 32);
      EXPECT_EQ(got.lines[0], "not a MAVORN level file: no_signature");
      EXPECT_EQ(got.lines[1].substr(0, 27), "trailing 00000000: 58564c31");
      EXPECT_EQ(got.lines.back().substr(0, 18), "trailing 00001900:");
    } else {
      EXPECT_EQ(got.lines, c.lines);
    }
  }
}

// Two failures, one on each side: a file that cannot be opened, and output that is not taken. Both
// must come back as a result that is not ok, with a single line of explanation.
TEST(Textconv, AFileThatCannotBeReadIsRefused) {
  scratch_dir dir;
  const textconv_result r = textconv({dir.file("missing.MVL")}, [](std::string_view) { return true; });
  EXPECT_FALSE(r.ok);
  ASSERT_EQ(r.lines.size(), 1u);
  // Only the path at the start is compared, because the rest is the reason for the failed read.
  EXPECT_EQ(r.lines[0].rfind(dir.file("missing.MVL") + ": ", 0), 0u) << r.lines[0];
  fixture f;
  f.levels = {runny_level(1)};
  write_file(dir.file("E1.MVL"), build_file(f));
  const textconv_result refused = textconv({dir.file("E1.MVL")}, [](std::string_view) { return false; });
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.lines, std::vector<std::string>{"standard output: write error"});
}

// Lines of a and b that differ, as "-line" and "+line" (a plain
// line-by-line comparison suffices: the line count stays the same).
std::vector<std::string> changed_lines(const converted& a, const converted& b) {
  // An EXPECT, since an ASSERT cannot be used in a function that returns a value; the loop
  // therefore stops at the shorter list.
  EXPECT_EQ(a.lines.size(), b.lines.size());
  std::vector<std::string> out;
  for (std::size_t i = 0; i < std::min(a.lines.size(), b.lines.size()); ++i)
    if (a.lines[i] != b.lines[i]) out.insert(out.end(), {"-" + a.lines[i], "+" + b.lines[i]});
  return out;
}

// Slot 0 is left alone throughout, so a difference that leaked into another level's lines would be
// caught too.
TEST(Textconv, StorageChangesOnlyTheStorageLineAndACellOnlyItsRow) {
  fixture raw;
  raw.levels = {runny_level(0), runny_level(7)};
  raw.trailing = bytes_of("tail");
  fixture packed = raw;
  packed.levels[1].tag = 0xBEEF;  // compressed under another tag, as a writer may choose
  // The planes are compressed under the same tag that the level records; the two must agree for
  // the planes to expand again.
  for (int p = 0; p < num_planes; ++p) packed.levels[1].planes[p] = compress(raw.levels[1].planes[p], 0xBEEF);
  ASSERT_FALSE(packed.levels[1].planes[0].empty());
  EXPECT_EQ(changed_lines(convert(raw), convert(packed)),
            (std::vector<std::string>{"-07 stored W raw S raw I raw tag 0x0000abcd",
                                      "+07 stored W compressed S compressed I compressed tag 0x0000beef"}));
  // One cell of slot 7's S plane, in the raw file and in the compressed one.
  for (const bool compressed : {false, true}) {
    SCOPED_TRACE(compressed ? "compressed" : "raw");
    const fixture& before = compressed ? packed : raw;
    fixture after = before;
    // The edit starts from the raw plane in both rounds, since set_word needs plain words and
    // packed holds compressed ones.
    bytes plane = raw.levels[1].planes[1];
    set_word(plane, 90, 33, 0x7777);
    after.levels[1].planes[1] = compressed ? compress(plane, 0xBEEF) : plane;
    const converted a = convert(before), b = convert(after);
    const std::vector<std::string> diff = changed_lines(a, b);
    // One changed line gives two entries, its old and its new form.
    ASSERT_EQ(diff.size(), 2u);
    EXPECT_EQ(diff[0].substr(0, 10), "-07 S 033:");
    EXPECT_EQ(diff[1].substr(0, 10), "+07 S 033:");
    // Past the sign and the 9 characters of the head, word 90 starts at 1 + 9 + 450 = 460.
    EXPECT_EQ(diff[1].substr(1 + 9 + 5 * 90, 5), " 7777");
  }
}

}  // namespace
