// mvlmap diff: the comparison in-process over a table of file pairs, with
// its exact lines; then the program's exit statuses, pictures and progress.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <set>

#include "commands/info.hpp"
#include "levelgen.hpp"
#include "levels/diff.hpp"
#include "pictures/png_image.hpp"
#include "run_tool.hpp"
#include "test_support.hpp"

using namespace mavpack;
using namespace mvlmap;

namespace {

// A run of count words of value under tag, as the codec writes one.
bytes run_of(std::uint16_t tag, std::uint16_t count, std::uint16_t value) {
  // Three words, six bytes in all: the tag, how many words the run stands for, and the word to
  // repeat.
  bytes b;
  put16(b, 0, tag);
  put16(b, 2, count);
  put16(b, 4, value);
  return b;
}
bytes cat(bytes a, const bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Slots 1 and 2 with different seeds, so the levels' words differ. Nearly every test on fixtures
// starts from two such copies and edits one or both.
fixture two_levels() {
  fixture f;
  f.levels = {raw_level(1, 10), raw_level(2, 20)};
  return f;
}

// Puts the slots' lines first and the totals last, the same order and form the program prints, so
// a case can compare one string.
std::string lines_of(const diff_result& r) {
  std::string out;
  for (const slot_diff& d : r.slots) out += json_line(slot_json(d)) + "\n";
  return out + json_line(totals_json(r)) + "\n";
}

std::string n(std::uint32_t v) { return std::to_string(v); }

struct diff_case {
  const char* name;
  // May edit either side. It runs before the files are built, so the edits end up in what is
  // compared.
  std::function<void(fixture& a, fixture& b)> change;  // both start as two_levels()
  // Selects the --stored comparison, which looks at the bytes and records as they lie in the file
  // and not just at what they mean.
  bool stored;
  diff_status status;
  // Gets fixture a after the change, so a case can look up the old words in place of spelling them
  // out.
  std::function<std::string(const fixture& a)> lines;  // the expected output
};

TEST(Diff, TableOfFilePairs) {
  // The first plane of slot 1 as two_levels() builds it, used to look up old words and to work out
  // the compressed length.
  const bytes w1 = raw_plane(10);
  // The name field is 24 bytes: five for "Level" and 19 zero bytes, which makes 10 + 38 = 48 hex
  // digits. The other names below are padded to the same 48.
  const std::string name_hex_level = "4c6576656c" + std::string(38, '0');
  const diff_case cases[] = {
      {"the same file", [](fixture&, fixture&) {}, false, diff_status::same,
       [](const fixture&) { return "{\"total\":{\"slots\":0,\"cells\":0}}\n"; }},
      {"one cell changed", [](fixture&, fixture& b) { set_word(b.levels[0].planes[0], 5, 7, 60000); }, false,
       diff_status::different,
       [&](const fixture&) {
         // A change reads x, y, old word, new word, so [5,7,...,60000] is column 5 of row 7.
         return "{\"slot\":1,\"planes\":{\"W\":{\"cells\":1,\"changes\":[[5,7," + n(word_at(w1, 5, 7)) +
                ",60000]]}}}\n{\"total\":{\"slots\":1,\"cells\":1}}\n";
       }},
      {"cells on two planes, row by row",
       [](fixture&, fixture& b) {
         set_word(b.levels[1].planes[2], 0, 1, 7000);
         set_word(b.levels[1].planes[2], 127, 0, 7001);
         set_word(b.levels[1].planes[1], 3, 3, 7002);
       },
       false, diff_status::different,
       [](const fixture& a) {
         const bytes& s = a.levels[1].planes[1];
         const bytes& i = a.levels[1].planes[2];
         return "{\"slot\":2,\"planes\":{\"S\":{\"cells\":1,\"changes\":[[3,3," + n(word_at(s, 3, 3)) +
                ",7002]]},\"I\":{\"cells\":2,\"changes\":[[127,0," + n(word_at(i, 127, 0)) + ",7001],[0,1," +
                n(word_at(i, 0, 1)) + ",7000]]}}}\n{\"total\":{\"slots\":1,\"cells\":3}}\n";
       }},
      {"one name changed", [](fixture&, fixture& b) { b.levels[1].name = "Lair"; }, false, diff_status::different,
       [&](const fixture&) {
         // A changed name is given twice, as text and as the bytes of the whole field. It counts
         // as a changed slot with no changed cells.
         return "{\"slot\":2,\"record\":{\"name\":[\"Level\",\"Lair\"],\"name_hex\":[\"" + name_hex_level +
                "\",\"4c616972" + std::string(40, '0') + "\"]}}\n{\"total\":{\"slots\":1,\"cells\":0}}\n";
       }},
      {"specials and a tag that matters",
       [](fixture&, fixture& b) {
         b.levels[0].specials = 3;
         b.levels[0].tag = 0x1234;
       },
       false, diff_status::different,
       [](const fixture&) {
         // Numbers are printed in decimal: 43981 is 0xABCD, the tag of the untouched level, and
         // 4660 is 0x1234.
         return "{\"slot\":1,\"record\":{\"rlew_tag\":[43981,4660],\"specials\":[0,3]}}\n"
                "{\"total\":{\"slots\":1,\"cells\":0}}\n";
       }},
      {"a level moved", [](fixture&, fixture& b) { b.levels[0].slot = 7; }, false, diff_status::different,
       [](const fixture&) {
         // Slots are matched by number, not by content, so one moved level gives two lines and
         // counts as two slots. Its cells are not counted.
         return "{\"slot\":1,\"only_in\":\"A\"}\n{\"slot\":7,\"only_in\":\"B\"}\n"
                "{\"total\":{\"slots\":2,\"cells\":0}}\n";
       }},
      {"record fields of the stored form",
       [](fixture& a, fixture& b) {
         a.levels[0].tag = 0x0400;  // a conversion records it as 0xBEEF
         b.levels[0].tag = 0xBEEF;
         b.levels[0].crc = 0x00444D27;
         b.levels[0].used = 5;
         // The length 10 is needed, as the string would otherwise end at the zero byte. What
         // follows that byte is not part of the name, so the plain comparison calls the names
         // equal.
         b.levels[1].name = std::string("Level\0junk", 10);
       },
       false, diff_status::same, [](const fixture&) { return "{\"total\":{\"slots\":0,\"cells\":0}}\n"; }},
      {"record fields of the stored form, --stored",
       [](fixture& a, fixture& b) {
         // The same edits as in the case before; only the stored flag differs, and with it each of
         // these fields is reported.
         a.levels[0].tag = 0x0400;
         b.levels[0].tag = 0xBEEF;
         b.levels[0].crc = 0x00444D27;
         b.levels[0].used = 5;
         b.levels[1].name = std::string("Level\0junk", 10);
       },
       true, diff_status::different,
       [&](const fixture&) {
         // In decimal, crc goes from 0x12345678 to 0x00444D27 and the tag from 0x0400 to 0xBEEF.
         // Slot 2 has name_hex but no name, since the text up to the zero byte is the same on both
         // sides.
         return "{\"slot\":1,\"record\":{\"used\":[1,5],\"crc\":[305419896,4476199],\"rlew_tag\":[1024,48879]}}\n"
                "{\"slot\":2,\"record\":{\"name_hex\":[\"" +
                name_hex_level + "\",\"4c6576656c006a756e6b" + std::string(28, '0') +
                "\"]}}\n{\"total\":{\"slots\":2,\"cells\":0}}\n";
       }},
      {"compressed against raw",
       [](fixture&, fixture& b) {
         // Both loops take references, so the planes in b itself are replaced. Once expanded they
         // hold the same words as the raw ones in a, so nothing differs.
         for (fixture_level& l : b.levels)
           for (bytes& p : l.planes) p = compress(p, 0xABCD);
       },
       false, diff_status::same, [](const fixture&) { return "{\"total\":{\"slots\":0,\"cells\":0}}\n"; }},
      {"one plane compressed against raw, --stored",
       [](fixture&, fixture& b) {
         // Slot 2 is dropped from b, which is why the expected output ends with a slot found only
         // in A.
         b.levels = {b.levels[0]};
         b.levels[0].planes[0] = compress(b.levels[0].planes[0], 0xABCD);
       },
       true, diff_status::different,
       [&](const fixture&) {
         const std::uint32_t len = static_cast<std::uint32_t>(compress(w1, 0xABCD).size());
         return "{\"slot\":1,\"planes\":{\"W\":{\"length\":[32768," + n(len) + "]},\"S\":{\"start\":[" +
                n(header_size + raw_plane_size) + "," + n(header_size + len) + "]},\"I\":{\"start\":[" +
                n(header_size + 2 * raw_plane_size) + "," + n(header_size + len + raw_plane_size) +
                "]}}}\n{\"slot\":2,\"only_in\":\"A\"}\n{\"total\":{\"slots\":2,\"cells\":0}}\n";
       }},
      {"another stream for the same words",
       [](fixture& a, fixture& b) {
         a.levels = {a.levels[0]};
         b.levels = {b.levels[0]};
         // Both streams expand to 0x4000 words of zero, a full plane of 128 * 128. Each is two
         // runs of six bytes, so length and start agree too and nothing but the split tells them
         // apart.
         a.levels[0].planes[2] = cat(run_of(0xABCD, 0x2000, 0), run_of(0xABCD, 0x2000, 0));
         b.levels[0].planes[2] = cat(run_of(0xABCD, 0x1000, 0), run_of(0xABCD, 0x3000, 0));
       },
       false, diff_status::same, [](const fixture&) { return "{\"total\":{\"slots\":0,\"cells\":0}}\n"; }},
      {"another stream for the same words, --stored",
       [](fixture& a, fixture& b) {
         a.levels = {a.levels[0]};
         b.levels = {b.levels[0]};
         a.levels[0].planes[2] = cat(run_of(0xABCD, 0x2000, 0), run_of(0xABCD, 0x2000, 0));
         b.levels[0].planes[2] = cat(run_of(0xABCD, 0x1000, 0), run_of(0xABCD, 0x3000, 0));
       },
       true, diff_status::different,
       [](const fixture&) {
         // With equal words, lengths and starts there is no field to show, so the plane is marked
         // with bytes_differ and no cells are counted.
         return "{\"slot\":1,\"planes\":{\"I\":{\"bytes_differ\":true}}}\n{\"total\":{\"slots\":1,\"cells\":0}}\n";
       }},
      {"one side damaged: a plane past the end of B",
       [](fixture&, fixture& b) {
         fixture_level& l = b.levels[1];
         // With force set, the start and length given here go into the file. The start,
         // 0x00100000, lies beyond the end of a file with two levels, so the plane cannot be read.
         l.force[0] = true;
         l.start[0] = 0x00100000;
         l.length[0] = raw_plane_size;
         l.planes[0].clear();
         set_word(l.planes[1], 1, 0, 9);  // still compared
       },
       false, diff_status::trouble,
       [](const fixture& a) {
         // The damaged plane names the side at fault and gets no cell count, while S is compared
         // as usual. The status is trouble even though a difference was found as well.
         return "{\"slot\":2,\"planes\":{\"W\":{\"problem\":{\"B\":\"extends past EOF\"}},\"S\":{\"cells\":1,"
                "\"changes\":[[1,0," +
                n(word_at(a.levels[1].planes[1], 1, 0)) + ",9]]}}}\n{\"total\":{\"slots\":1,\"cells\":1}}\n";
       }},
  };
  for (const diff_case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new directory for each case, removed before the next, so no case can read files left by
    // another.
    scratch_dir dir;
    fixture a = two_levels();
    fixture b = two_levels();
    c.change(a, b);
    write_file(dir.file("A.MVL"), build_file(a));
    write_file(dir.file("B.MVL"), build_file(b));
    diff_request req;
    req.a = dir.file("A.MVL");
    req.b = dir.file("B.MVL");
    req.stored = c.stored;
    const diff_result r = diff_level_files(req);
    EXPECT_TRUE(r.compared);
    EXPECT_EQ(r.status, c.status);
    // Passes the edited a, which matters where a case changes it or reads its words.
    EXPECT_EQ(lines_of(r), c.lines(a));
    // Problems are listed exactly when the status is trouble; plain differences are not problems.
    EXPECT_EQ(r.problems.empty(), c.status != diff_status::trouble);
  }
}

TEST(Diff, TheSlotsChosenAndTheChangesCapped) {
  scratch_dir dir;
  fixture a = two_levels();
  fixture b = two_levels();
  // Changes slot 1, which is not among the chosen slots, so it must not show in the output or the
  // totals.
  b.levels[0].name = "Other";
  for (int x = 0; x < 3; ++x) set_word(b.levels[1].planes[0], x, 0, 1000);
  write_file(dir.file("A.MVL"), build_file(a));
  write_file(dir.file("B.MVL"), build_file(b));
  diff_request req;
  req.a = dir.file("A.MVL");
  req.b = dir.file("B.MVL");
  // Slot 3 is in neither file. Asking for it is no error and gives no line.
  req.slots = {2, 3};
  // Caps the list, not the count: three cells differ, cells stays 3, and just the first change, at
  // 0,0, is listed.
  req.max_changes = 1;
  const diff_result r = diff_level_files(req);
  const bytes& w = a.levels[1].planes[0];
  EXPECT_EQ(lines_of(r), "{\"slot\":2,\"planes\":{\"W\":{\"cells\":3,\"changes\":[[0,0," + n(word_at(w, 0, 0)) +
                             ",1000]]}}}\n{\"total\":{\"slots\":1,\"cells\":3}}\n");
  // Zero is a real cap and does not mean unlimited: the list is there but empty, and the count is
  // still 3.
  req.max_changes = 0;
  EXPECT_EQ(json_line(slot_json(diff_level_files(req).slots.at(0))),
            "{\"slot\":2,\"planes\":{\"W\":{\"cells\":3,\"changes\":[]}}}");
}

TEST(Diff, AFileThatIsNoLevelFileIsTroubleAndNothingIsCompared) {
  scratch_dir dir;
  write_file(dir.file("A.MVL"), build_file(two_levels()));
  bytes cut = build_file(two_levels());
  // 100 bytes are too few for a level file, so this covers a file that opens but is cut short,
  // next to one that does not exist.
  cut.resize(100);
  write_file(dir.file("short.MVL"), cut);
  for (const std::string other : {"missing.MVL", "short.MVL"}) {
    SCOPED_TRACE(other);
    diff_request req;
    req.a = dir.file("A.MVL");
    req.b = dir.file(other);
    const diff_result r = diff_level_files(req);
    // Tells this trouble from that of a damaged plane, where the rest is compared and compared
    // stays true.
    EXPECT_FALSE(r.compared);
    EXPECT_EQ(r.status, diff_status::trouble);
    ASSERT_EQ(r.problems.size(), 1u);
    EXPECT_EQ(r.problems[0].rfind(req.b + ": ", 0), 0u) << r.problems[0];
  }
}

// Generated files: 100 levels, one cell changed in a copy.
struct DiffProgram : ::testing::Test {
  scratch_dir dir;
  bytes a;
  // The one changed cell: slot 42, column 17, row 99. The expected lines and the pixel positions
  // in the tests below depend on these values.
  int slot = 42, x = 17, y = 99;
  std::uint16_t old_word = 0, new_word = 0;
  void SetUp() override {
    levelgen::options opt;
    opt.levels = 100;
    a = levelgen::make_file(opt);
    write_file(dir.file("E1.MVL"), a);
    bytes b = a;
    // Start of plane 1 of the slot plus two bytes per word: 2 * (99 * 128 + 17) = 25378. This
    // holds only for a plane stored uncompressed, so the generator's options must keep it so.
    const std::size_t at = get32(b, planestart_at(slot, 1)) + 2 * (static_cast<std::size_t>(y) * map_side + x);
    old_word = get16(b, at);
    // Flipping a bit in both bytes gives a word that can never equal the old one, whatever the
    // generator put there.
    new_word = static_cast<std::uint16_t>(old_word ^ 0x0101);
    put16(b, at, new_word);
    write_file(dir.file("E2.MVL"), b);
  }
};

// Runs the real program, so this also covers the exit status 1 for a difference and that nothing
// reaches standard error when it is not a terminal.
TEST_F(DiffProgram, AHundredLevelsAgainstACopyWithOneCellChanged) {
  const run_result r = run_mvlmap({"diff", "E1.MVL", "E2.MVL"}, dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, "{\"slot\":42,\"planes\":{\"S\":{\"cells\":1,\"changes\":[[17,99," + n(old_word) + "," +
                       n(new_word) + "]]}}}\n{\"total\":{\"slots\":1,\"cells\":1}}\n");
}

TEST_F(DiffProgram, ExitStatusIsDiffs) {
  write_file(dir.file("bad.MVL"), bytes_of("not a level file"));
  // 0 means no difference, 1 a difference and 2 trouble, including a refused command line. Only
  // the chosen slots count: 0-41,43 leaves out slot 42 and gives 0, while 40,42 takes it in and
  // gives 1.
  const struct {
    std::vector<std::string> args;
    int status;
    // A null pointer leaves standard output unchecked, while an empty string demands that nothing
    // was printed.
    const char* out;
    const char* err;  // the start of standard error
  } cases[] = {
      {{"diff", "E1.MVL", "E1.MVL"}, 0, "{\"total\":{\"slots\":0,\"cells\":0}}\n", ""},
      {{"diff", "E1.MVL", "E2.MVL", "-l", "0-41,43"}, 0, "{\"total\":{\"slots\":0,\"cells\":0}}\n", ""},
      {{"diff", "E1.MVL", "E2.MVL", "-l", "40,42"}, 1, nullptr, ""},
      {{"diff", "E1.MVL", "E2.MVL", "--bogus"}, 2, "", "The following argument was not expected: --bogus"},
      {{"diff", "E1.MVL"}, 2, "", "B is required"},
      {{"diff", "E1.MVL", "E2.MVL", "--max-changes", "x"}, 2, "", "Could not convert: --max-changes = x"},
      {{"diff", "E1.MVL", "E2.MVL", "-l", "100"},
       2,
       "",
       "mvlmap: -l 100: not a level slot from 0 to 99 or a range such as 0-9\n"},
      {{"diff", "E1.MVL", "missing.MVL"}, 2, "", "mvlmap: missing.MVL: cannot open: No such file or directory\n"},
      {{"diff", "bad.MVL", "E1.MVL"}, 2, "", "mvlmap: bad.MVL: not a level file"},
      {{"diff", "E1.MVL", "E2.MVL", "--max-changes", "-1"}, 2, "", "--max-changes: takes 0 or more, not -1"},
      {{"diff", "E1.MVL", "E2.MVL", "--picture", "bad.MVL"},
       2,
       "",
       "mvlmap: bad.MVL: not a directory to write pictures into\n"},
      {{"diff", "E1.MVL", "E2.MVL", "--picture", "gone/changes"},
       2,
       "",
       "mvlmap: gone/changes: cannot make the directory: No such file or directory\n"},
      // The other subcommands keep 1 for a refused command line.
      {{"info", "--bogus", "E1.MVL"}, 1, "", "The following argument was not expected: --bogus"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[1] + " " + c.args.back());
    const run_result r = run_mvlmap(c.args, dir.path());
    EXPECT_EQ(r.status, c.status) << r.err;
    if (c.out != nullptr) {
      EXPECT_EQ(r.out, c.out);
    }
    // Compares the start only, so the usage text or reason that may follow is left open. An empty
    // string matches any output.
    EXPECT_EQ(r.err.rfind(c.err, 0), 0u) << r.err;
  }
}

TEST_F(DiffProgram, APictureOfBWithTheChangedCellsMarked) {
  ASSERT_EQ(run_mvlmap({"diff", "E1.MVL", "E2.MVL", "--picture", "."}, dir.path()).status, 1);
  // The picture is named after B and the slot. It sorts before E2.MVL because '-' comes before '.'
  // in ASCII.
  EXPECT_EQ(list_dir(dir.path()), (std::vector<std::string>{"E1.MVL", "E2-42.png", "E2.MVL"}));
  // Directories that are missing are made, as the manual writes them.
  ASSERT_EQ(run_mvlmap({"diff", "E1.MVL", "E2.MVL", "--picture", "changes"}, dir.path()).status, 1);
  EXPECT_EQ(read_file(dir.file("changes/E2-42.png")), read_file(dir.file("E2-42.png")));
  // Draws the same level without marks, as the reference for the pixel comparisons below.
  ASSERT_EQ(run_mvlmap({"render", "E2.MVL", "-l", "42", "-o", "r"}, dir.path()).status, 0);
  image diff, render;
  std::string err;
  ASSERT_TRUE(read_png(dir.file("E2-42.png"), &diff, &err)) << err;
  ASSERT_TRUE(read_png(dir.file("r/E2-42.png"), &render, &err)) << err;
  // 512 is 128 cells at the default scale of 4 pixels, which the pixel positions below rely on.
  ASSERT_EQ(diff.width, 512u);
  const auto px = static_cast<std::uint32_t>(4 * x), py = static_cast<std::uint32_t>(4 * y);
  // The changed cell: a white frame round what render draws there.
  for (std::uint32_t k = 0; k < 4; ++k) {
    // Checks the top row and the left column of the cell's own 4 by 4 pixels, starting at 68,396.
    EXPECT_EQ(diff.at(px + k, py), (rgb{255, 255, 255}));
    EXPECT_EQ(diff.at(px, py + k), (rgb{255, 255, 255}));
  }
  // Every other cell beyond the frame round it darkened to a quarter.
  for (std::uint32_t cx : {0u, 4u * 19, 4u * 127})
    for (std::uint32_t cy : {0u, py, 4u * 127}) {
      // One pixel in from the cell's corner. The columns 0, 19 and 127 keep clear of the coloured
      // frame round column 17, which ends at pixel 73, even in the changed cell's own row.
      const rgb c = render.at(cx + 1, cy + 1);
      EXPECT_EQ(diff.at(cx + 1, cy + 1),
                (rgb{static_cast<std::uint8_t>(c.r / 4), static_cast<std::uint8_t>(c.g / 4),
                     static_cast<std::uint8_t>(c.b / 4)}))
          << cx << "," << cy;
    }
}

TEST_F(DiffProgram, ScaleSetsThePicturesSize) {
  // The side is 128 cells times the scale, for instance 7 * 128 = 896. 1 and 32 are the smallest
  // and largest scales accepted.
  for (const auto& [scale, side] : {std::pair{"1", 128u}, {"4", 512u}, {"7", 896u}, {"32", 4096u}}) {
    const std::string out = std::string("s") + scale;
    ASSERT_EQ(run_mvlmap({"diff", "E1.MVL", "E2.MVL", "--picture", out, "--scale", scale}, dir.path()).status, 1);
    image pic;
    std::string err;
    ASSERT_TRUE(read_png(dir.file(out + "/E2-42.png"), &pic, &err)) << err;
    EXPECT_EQ(pic.width, side) << scale;
    EXPECT_EQ(pic.height, side) << scale;
  }
  // No --scale here: the file must equal the one drawn at 4, which pins the default.
  ASSERT_EQ(run_mvlmap({"diff", "E1.MVL", "E2.MVL", "--picture", "d"}, dir.path()).status, 1);
  EXPECT_EQ(read_file(dir.file("d/E2-42.png")), read_file(dir.file("s4/E2-42.png")));
  for (const char* bad : {"0", "33", "x"}) {
    const run_result r = run_mvlmap({"diff", "E1.MVL", "E2.MVL", "--picture", "b", "--scale", bad}, dir.path());
    EXPECT_EQ(r.status, 2) << bad;
    EXPECT_NE(r.err.find("--scale"), std::string::npos) << r.err;
  }
  // A bad scale is refused before the output directory is made, so none of the three runs leaves
  // one behind.
  EXPECT_FALSE(std::filesystem::exists(dir.file("b")));
}

// One number per colour, as std::set needs an order. White becomes 0xFFFFFF.
std::uint32_t packed(rgb c) { return std::uint32_t{c.r} << 16 | std::uint32_t{c.g} << 8 | c.b; }

TEST_F(DiffProgram, OneChangedCellIsFramedTwoPixelsWideInAColourNotInTheLevel) {
  // At scale 1 a cell is a single pixel, the hardest case for the frame, as it covers whole
  // neighbouring cells; 4 is the default.
  for (const std::uint32_t scale : {1u, 4u}) {
    SCOPED_TRACE(scale);
    const std::string s = std::to_string(scale);
    ASSERT_EQ(run_mvlmap({"diff", "E1.MVL", "E2.MVL", "--picture", "d" + s, "--scale", s}, dir.path()).status, 1);
    ASSERT_EQ(run_mvlmap({"render", "E2.MVL", "-l", "42", "-o", "r" + s, "--scale", s}, dir.path()).status, 0);
    image diff, level;
    std::string err;
    ASSERT_TRUE(read_png(dir.file("d" + s + "/E2-42.png"), &diff, &err)) << err;
    ASSERT_TRUE(read_png(dir.file("r" + s + "/E2-42.png"), &level, &err)) << err;
    std::set<std::uint32_t> level_colours;
    for (std::uint32_t py = 0; py < level.height; ++py)
      for (std::uint32_t px = 0; px < level.width; ++px) level_colours.insert(packed(level.at(px, py)));
    const std::uint32_t left = scale * static_cast<std::uint32_t>(x), top = scale * static_cast<std::uint32_t>(y);
    // Samples the pixel just left of the changed cell, which lies in the frame at both scales. The
    // subtraction cannot wrap, as left is 17 or 68.
    const rgb frame = diff.at(left - 1, top);
    EXPECT_EQ(level_colours.count(packed(frame)), 0u);
    EXPECT_NE(frame, (rgb{255, 255, 255}));
    // Two pixels on every side of the cell, over its neighbours; the colour
    // nowhere else on the picture.
    auto in_box = [&](std::uint32_t px, std::uint32_t py, std::uint32_t margin) {
      // The margin is added to px and not taken from left, so the unsigned numbers cannot wrap
      // below zero. At scale 4 with margin 2 the columns run from 66 to 73.
      return px + margin >= left && px < left + scale + margin && py + margin >= top && py < top + scale + margin;
    };
    for (std::uint32_t py = 0; py < diff.height; ++py)
      for (std::uint32_t px = 0; px < diff.width; ++px) {
        // Inside the box widened by two but outside the cell itself: the ring that must have the
        // frame's colour throughout.
        if (in_box(px, py, 2) && !in_box(px, py, 0)) {
          ASSERT_EQ(diff.at(px, py), frame) << px << "," << py;
        } else if (!in_box(px, py, 2 * scale + 2)) {
          // Further out than 2 * scale + 2 pixels the colour must not occur. The band between the
          // frame and that distance is left unchecked. ASSERT stops at the first wrong pixel,
          // where EXPECT could report thousands.
          ASSERT_NE(diff.at(px, py), frame) << px << "," << py;
        }
      }
  }
}

TEST_F(DiffProgram, ProgressOnATerminalOnly) {
  // With pipes for output no progress is shown, so scripts that read standard error get messages
  // alone.
  const run_result piped = run_mvlmap({"diff", "E1.MVL", "E2.MVL"}, dir.path());
  EXPECT_EQ(piped.err, "");
  const run_result tty = run_mvlmap({"diff", "E1.MVL", "E2.MVL"}, dir.path(), output_to::terminals);
  EXPECT_EQ(tty.status, 1);
  // The carriage return goes back to the start of the line and the escape sequence clears what is
  // right of the text, so a shorter line leaves no remains of a longer one.
  EXPECT_NE(tty.err.find("\rmvlmap: diff: 0/100 levels\x1b[K"), std::string::npos) << tty.err;
  EXPECT_NE(tty.err.find("\rmvlmap: diff: 100/100 levels\x1b[K"), std::string::npos) << tty.err;
  // Taken away at the end, so that the shell's prompt starts a clean line.
  EXPECT_EQ(tty.err.substr(tty.err.size() - 4), "\r\x1b[K");
  const run_result render = run_mvlmap({"render", "E1.MVL", "-l", "0-2"}, dir.path(), output_to::terminals);
  EXPECT_EQ(render.status, 0);
  EXPECT_NE(render.err.find("\rmvlmap: render: 3/3 levels\x1b[K"), std::string::npos) << render.err;
  // The line is taken away before the one that says what was written.
  const std::string said = "mvlmap: E1.MVL: 3 pictures in ./\n";
  // Looks at the very end: the clearing sequence, then the closing message, so the message does
  // not land behind a leftover progress line.
  EXPECT_EQ(render.err.substr(render.err.size() - 4 - said.size()), "\r\x1b[K" + said) << render.err;
  // Without a terminal the closing message is still printed, and it is all there is on standard
  // error.
  EXPECT_EQ(run_mvlmap({"render", "E1.MVL", "-l", "0-2"}, dir.path()).err, said);
}

}  // namespace
