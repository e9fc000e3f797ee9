// End-to-end runs of the built tool on fixture files: standard output,
// standard error and exit status compared exactly.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "expected_text.hpp"
#include "fixtures.hpp"
#include "mvlfiles_internal.hpp"
#include "tool_runner.hpp"

using namespace mavpack;

namespace {

// Two used levels (slots 0 and 2) with raw planes and a printable note.
fixture two_levels() {
  // Slot 1 stays unused, so the listing must number levels by slot (000, then 002) and not by
  // position.
  fixture f;
  fixture_level a;
  a.slot = 0;
  a.crc = 0xDEADBEEF;
  a.tag = 0xABCD;
  a.specials = 7;
  a.name = "First";
  for (int p = 0; p < 3; ++p) a.planes[p] = raw_plane(p + 1);
  fixture_level b;
  b.slot = 2;
  b.crc = 0;
  b.tag = 0x1234;
  b.name = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";  // fills all 24 bytes, no NUL
  b.planes[0] = raw_plane(9);
  // Six bytes where the other two planes have 32768: one short plane is enough for the whole level
  // to be listed as "Yes" under Compr.
  b.planes[1] = bytes{0xCD, 0xAB, 0x00, 0x40, 0x00, 0x00};  // compressed
  b.planes[2] = raw_plane(10);
  f.levels = {a, b};
  f.trailing = bytes_of("Made for the tests.\n");
  return f;
}

// Starts and lengths are in hex. The first plane lies at 0x1908 = 6408, and each next one starts
// where the last ended: 0x1908 + 0x8000 = 0x9908, and after the six-byte plane 0x21908 + 6 =
// 0x2190e. A build_file() that lays planes out otherwise would need a new text here.
const std::string two_levels_listing =
    "Level: 000 CRC      RLETag   Specials Compr Name\n"
    "           deadbeef 0000abcd 00000007 No    First\n"
    "           W 00001908 00008000 S 00009908 00008000 I 00011908 00008000 \n"
    "Level: 002 CRC      RLETag   Specials Compr Name\n"
    "           00000000 00001234 00000000 Yes   ABCDEFGHIJKLMNOPQRSTUVWX\n"
    "           W 00019908 00008000 S 00021908 00000006 I 0002190e 00008000 \n"
    "\nExtra data after levels:\n"
    "Made for the tests.\n";

// `name` becomes part of the test's name, where GoogleTest takes only letters, digits and
// underscores, and it must be unique within the instantiation.
struct cli_case {
  const char* name;
  std::vector<std::string> args;
  std::string out;  // after the banner
  std::string err;
  int status;
};

// Keeps failure messages readable: the name instead of the raw bytes.
void PrintTo(const cli_case& c, std::ostream* os) { *os << c.name; }

class CliTest : public ::testing::TestWithParam<cli_case> {};

// Each case gets its own directory with E1.MVL in it and runs there, so arguments can name files
// without a path and no case sees what another left.
TEST_P(CliTest, OutputErrorAndStatusAreExact) {
  const cli_case& c = GetParam();
  scratch_dir dir;
  write_file(dir.file("E1.MVL"), build_file(two_levels()));
  bytes before = read_file(dir.file("E1.MVL"));
  run_result r = run_mavpack(c.args, dir.path());
  EXPECT_EQ(r.out, banner + c.out);
  EXPECT_EQ(r.err, c.err);
  EXPECT_EQ(r.status, c.status);
  // Neither listing nor a refused command line touches the file.
  EXPECT_EQ(read_file(dir.file("E1.MVL")), before);
}

// two_levels_listing must be defined above this: strings at namespace scope in one source file are
// initialised in the order they stand.
const std::string listed = headline(1, "E1.MVL") + two_levels_listing + summary(1, 1);
// Has no summary, so that a case can put a second file's output behind it: OneOfTwoFails continues
// with headline(2, ...) and ends in summary(2, 1), two files of which one succeeded.
const std::string missing = headline(1, "nofile") + cannot_open + file_failed;

// A refused command line leaves only the banner on standard output and puts the rest on standard
// error: each unknown option and each conflict gets its own line before the usage text. Files that
// fail are reported on standard output instead. "-Compress" and "-DX" conflict like "-c" and "-d",
// so case and further letters do not matter there. Options may follow a file name until "--" ends
// them, and an unmatched pattern is tried as a plain name.
INSTANTIATE_TEST_SUITE_P(
    CommandLines, CliTest,
    ::testing::Values(
        cli_case{"NoArguments", {}, "", usage_text, 1}, cli_case{"OnlyOptions", {"-v"}, "", usage_text, 1},
        cli_case{"UnknownOptionStopsEverything",
                 {"E1.MVL", "-z", "-"},
                 "",
                 "Unknown option '-z'\nUnknown option '-'\n" + usage_text,
                 1},
        cli_case{"DoubleDashEndsTheOptions", {"--", "E1.MVL"}, listed, "", 0},
        cli_case{"OptionAfterDoubleDashIsAFileName",
                 {"--", "-q"},
                 headline(1, "-q") + cannot_open + file_failed + summary(1, 0),
                 "",
                 1},
        cli_case{"BothConflicts",
                 {"-c", "-d", "-q", "-v", "E1.MVL"},
                 "",
                 "I can't both compress and decompress files at once!\n"
                 "I can't be both quiet and noisy at once!\n" +
                     usage_text,
                 1},
        cli_case{"LongAndUpperCaseConflict",
                 {"-Compress", "-DX", "E1.MVL"},
                 "",
                 "I can't both compress and decompress files at once!\n" + usage_text,
                 1},
        cli_case{"InfoIsDefault", {"E1.MVL"}, listed, "", 0},
        cli_case{"InfoOptionsChangeNothing", {"-i", "-x", "-a", "-j", "E1.MVL"}, listed, "", 0},
        cli_case{"QuietStillLists", {"-Q", "E1.MVL"}, listed, "", 0},
        cli_case{"MissingFile", {"nofile"}, missing + summary(1, 0), "", 1},
        cli_case{"MissingFileQuiet", {"-q", "nofile"}, missing + summary(1, 0), "", 1},
        cli_case{"OneOfTwoFails",
                 {"nofile", "E1.MVL"},
                 missing + headline(2, "E1.MVL") + two_levels_listing + summary(2, 1),
                 "",
                 1},
        cli_case{"UnmatchedPatternIsAFile",
                 {"*.XYZ"},
                 headline(1, "*.XYZ") + cannot_open + file_failed + summary(1, 0),
                 "",
                 1},
        cli_case{"DirectoryIsRefused", {"."}, headline(1, ".") + no_header + file_failed + summary(1, 0), "", 1}),
    [](const auto& info) { return std::string(info.param.name); });

// Damaged and unusual files, each listed (or refused) on its own.
struct file_case {
  const char* name;
  bytes file;
  std::vector<std::string> options;
  std::string out;  // between the headline and the summary
  // Decides both the summary and the exit status: 0 when true, 1 when false. Reports such as "Data
  // plane extends past EOF." can come with either.
  bool ok;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// file_case; otherwise a failure would print the parameter's raw bytes.
void PrintTo(const file_case& c, std::ostream* os) { *os << c.name; }

class FileTest : public ::testing::TestWithParam<file_case> {};

TEST_P(FileTest, ListingOrRefusalIsExact) {
  const file_case& c = GetParam();
  scratch_dir dir;
  write_file(dir.file("T.MVL"), c.file);
  std::vector<std::string> args = c.options;
  args.push_back("T.MVL");
  run_result r = run_mavpack(args, dir.path());
  EXPECT_EQ(r.out, one_file_run("T.MVL", c.out, c.ok));
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, c.ok ? 0 : 1);
  // Holds for the -c and -d cases as well, because they are chosen so that the run refuses or
  // skips the file. A case that really converts would fail here.
  EXPECT_EQ(read_file(dir.file("T.MVL")), c.file);
}

bytes with(bytes b, std::size_t at, std::uint32_t v) {
  put32(b, at, v);
  return b;
}
// Used to cut small_level(), whose last plane ends at 6420 + 6 = 6426: 6425 loses one byte of it,
// 8 leaves only the start of the header.
bytes truncated(bytes b, std::size_t n) {
  b.resize(n);
  return b;
}
bytes appended(bytes b, const bytes& more) {
  b.insert(b.end(), more.begin(), more.end());
  return b;
}

// One level with three compressed 6-byte planes at 6408, 6414, 6420.
fixture small_level() {
  fixture f;
  fixture_level l;
  l.tag = 0xBEEF;
  l.name = "Small";
  // Read as little-endian words this is 0xBEEF, 0x4000, 0x0000: the first is the level's own tag,
  // so a change of l.tag needs a change here.
  for (auto& p : l.planes) p = bytes{0xEF, 0xBE, 0x00, 0x40, 0x00, 0x00};
  f.levels = {l};
  return f;
}
const std::string small_listing =
    "Level: 000 CRC      RLETag   Specials Compr Name\n"
    "           12345678 0000beef 00000000 Yes   Small\n"
    "           W 00001908 00000006 S 0000190e 00000006 I 00001914 00000006 \n";
// What one plane reports when it fails these four, in the order the tool tests them. The
// zero-length message is missing because an odd length cannot be zero.
const std::string every_test_fails =
    "Data plane has odd start address.\nData plane has odd length.\n"
    "Data plane is > 32768 bytes.\nData plane extends past EOF.\n";

// Nothing is wrong with these levels yet; StrictFirstBadLevelOnly damages plane 0 of level 0 and
// plane 1 of level 1, and expects only the first to be reported.
fixture two_bad_levels() {
  fixture f = small_level();
  fixture_level second = f.levels[0];
  second.slot = 1;
  f.levels.push_back(second);
  return f;
}

// Plane 0 of level 0 has length 32771 (odd, too long, past the end).
bytes badly_bad() { return with(build_file(small_level()), planelength_at(0, 0), 32771); }

// With no used level the preview starts at the top of the file, so the header's binary bytes are
// included and even a printable "text" is reported as not printable.
bytes file_no_levels() {
  fixture f;
  f.trailing = bytes_of("text");
  return build_file(f);
}

// Without -c or -d a failed check is only reported and the level is still listed; with either of
// them the file is refused, unless -j drops the level and goes on. badly_bad() fails three checks
// at once: 32771 is odd, is above 32768, and 6408 + 32771 = 39179 lies beyond the file's 6426
// bytes. A length of exactly 32768 is not too long, and a plane ending exactly at the end of the
// file passes. For trailing text the character check stops at a NUL, but the bytes after it are
// written too, up to 2048 in all.
INSTANTIATE_TEST_SUITE_P(
    Files, FileTest,
    ::testing::Values(
        file_case{"Empty", {}, {}, no_header, false},
        file_case{"ThreeBytes", bytes_of("MVL"), {}, no_header, false},
        file_case{"SevenBytes", truncated(build_file(small_level()), 7), {}, no_header, false},
        file_case{"VersionHighByte",
                  with(build_file(small_level()), mvl_field::version, 0x01000101),
                  {},
                  no_header,
                  false},
        file_case{"VersionThirdByte",
                  with(build_file(small_level()), mvl_field::version, 0x00010101),
                  {},
                  no_header,
                  false},
        file_case{"SignatureCase",
                  with(build_file(small_level()), mvl_field::sig, 0x314C764D /* "MvL1" */),
                  {},
                  not_a_level_file,
                  false},
        file_case{"SignatureTailIgnored",
                  with(build_file(small_level()), mvl_field::sig, 0x00FF564D),
                  {},
                  small_listing,
                  true},
        // Eight bytes: every field of every slot reads 0xFEFFFEFF, so all
        // 100 levels are used and every plane of level 0 fails four tests.
        file_case{"OnlyEightBytes",
                  truncated(build_file(small_level()), 8),
                  {"-c"},
                  every_test_fails + every_test_fails + every_test_fails + not_a_level_file,
                  false},
        file_case{"NoUsedLevelPreviewsWholeFile",
                  file_no_levels(),
                  {},
                  "\nExtra data after levels:\nIs not printable text\n",
                  true},
        file_case{"LenientChecksReportThenList",
                  with(build_file(small_level()), planestart_at(0, 0), 6409),
                  {"-j"},
                  "Data plane has odd start address.\n"
                  "Level: 000 CRC      RLETag   Specials Compr Name\n"
                  "           12345678 0000beef 00000000 Yes   Small\n"
                  "           W 00001909 00000006 S 0000190e 00000006 I 00001914 00000006 \n",
                  true},
        file_case{"StrictFirstBadLevelOnly",
                  with(with(build_file(two_bad_levels()), planelength_at(0, 0), 0), planelength_at(1, 1), 3),
                  {"-d"},
                  "Data plane is zero length.\n" + not_a_level_file,
                  false},
        file_case{"StrictJunkReportsEachFailure",
                  badly_bad(),
                  {"-d", "-j"},
                  "Data plane has odd length.\nThis level is junk and will not be copied\n.\n"
                  "Data plane is > 32768 bytes.\nThis level is junk and will not be copied\n.\n"
                  "Data plane extends past EOF.\nThis level is junk and will not be copied\n.\n"
                  "File is already decompressed, skipping it.\n",
                  true},
        file_case{"StrictJunkQuiet",
                  badly_bad(),
                  {"-d", "-j", "-q"},
                  "Data plane has odd length.\nData plane is > 32768 bytes.\n"
                  "Data plane extends past EOF.\n",
                  true},
        file_case{"PlaneEndingAtEofPasses",
                  build_file(small_level()),
                  {"-c"},
                  "File is already compressed, skipping it.\n",
                  true},
        file_case{"PlaneOneBytePastEof",
                  truncated(build_file(small_level()), 6425),
                  {"-c"},
                  "Data plane extends past EOF.\n" + not_a_level_file,
                  false},
        file_case{"LengthExactlyRawPasses",
                  with(build_file(small_level()), planelength_at(0, 1), raw_plane_size),
                  {},
                  "Data plane extends past EOF.\n"
                  "Level: 000 CRC      RLETag   Specials Compr Name\n"
                  "           12345678 0000beef 00000000 Yes   Small\n"
                  "           W 00001908 00000006 S 0000190e 00008000 I 00001914 00000006 \n",
                  true},
        // The end is summed in 64 bits: it lies past the file, not at 2.
        file_case{"EndPastTwoToTheThirtyTwoIsPastEof",
                  with(with(build_file(small_level()), planestart_at(0, 2), 0xFFFFFFFE), planelength_at(0, 2), 4),
                  {},
                  "Data plane extends past EOF.\n"
                  "Level: 000 CRC      RLETag   Specials Compr Name\n"
                  "           12345678 0000beef 00000000 Yes   Small\n"
                  "           W 00001908 00000006 S 0000190e 00000006 I fffffffe 00000004 \n",
                  true},
        file_case{"EndPastTwoToTheThirtyTwoFailsTheCheck",
                  with(with(build_file(small_level()), planestart_at(0, 2), 0xFFFFFFFE), planelength_at(0, 2), 4),
                  {"-c"},
                  "Data plane extends past EOF.\n" + not_a_level_file,
                  false},
        // The last plane ends beyond the file: the preview's read fails
        // silently and the file still counts as listed.
        file_case{"TruncatedLastPlaneInfo",
                  truncated(build_file(small_level()), 6424),
                  {},
                  "Data plane extends past EOF.\n" + small_listing,
                  true},
        file_case{"TrailingNotPrintable",
                  appended(build_file(small_level()), bytes{'a', 0x7F, 'b'}),
                  {},
                  small_listing + "\nExtra data after levels:\nIs not printable text\n",
                  true},
        file_case{"TrailingAfterNulIsWrittenToo",
                  appended(build_file(small_level()), bytes{'o', 'k', 0, 0x01, 0xFF, '\n'}),
                  {},
                  small_listing + "\nExtra data after levels:\nok" + std::string("\0\x01\xFF\n", 4),
                  true},
        file_case{"TrailingUpperHalfRange",
                  appended(build_file(small_level()), bytes{0x80, 0x90, '\t', '\r'}),
                  {},
                  small_listing + "\nExtra data after levels:\n\x80\x90\t\r",
                  true},
        file_case{"TrailingByte0x91Refused",
                  appended(build_file(small_level()), bytes{0x91}),
                  {},
                  small_listing + "\nExtra data after levels:\nIs not printable text\n",
                  true},
        file_case{"TrailingCutTo2048",
                  appended(build_file(small_level()), bytes(5000, 'z')),
                  {},
                  small_listing + "\nExtra data after levels:\n" + std::string(2048, 'z'),
                  true}),
    [](const auto& info) { return std::string(info.param.name); });

// A hostile level name, file name and trailing text: on a terminal their
// control bytes are shown escaped; into a file or a pipe they pass exactly.
TEST(CliTerminal, ControlBytesAreEscapedOnATerminalOnly) {
  scratch_dir dir;
  fixture f = small_level();
  f.levels[0].name = "\x1b]52;c;SGk=\x07Lvl";  // writes the clipboard
  // The NUL has to stand before 0x7F: the check for printable text looks no further than a NUL,
  // and a 0x7F ahead of it would get the text refused instead of written. Tab and newline are the
  // two control bytes expected to pass unescaped.
  f.trailing = bytes{'o', 'k', '\t', 0x0D, 0x00, 0x9B, '2', 'J', 0x7F, '\n'};
  const std::string name = "\x1b[2J.MVL";  // clears the screen
  write_file(dir.file(name), build_file(f));
  const std::string listing =
      "Level: 000 CRC      RLETag   Specials Compr Name\n"
      "           12345678 0000beef 00000000 Yes   ";
  run_result t = run_mavpack_on_terminal({name}, dir.path());
  EXPECT_EQ(t.status, 0);
  // An escape is a backslash, an x and two upper-case hex digits. Only the control byte is
  // replaced; the printable rest of a sequence, such as [2J, stays.
  EXPECT_EQ(t.out, banner + headline(1, "\\x1B[2J.MVL") + listing +
                       "\\x1B]52;c;SGk=\\x07Lvl\n"
                       "           W 00001908 00000006 S 0000190e 00000006 I 00001914 00000006 \n"
                       "\nExtra data after levels:\nok\t\\x0D\\x00\\x9B2J\\x7F\n" +
                       summary(1, 1));
  run_result p = run_mavpack({name}, dir.path());
  EXPECT_EQ(p.status, 0);
  // The extra data is given with its length, 10, because it holds a NUL at which a plain literal
  // would end. It is written in two pieces because \x9B followed by 2 would be read as one longer
  // hex escape.
  EXPECT_EQ(p.out, banner + headline(1, name) + listing +
                       "\x1b]52;c;SGk=\x07Lvl\n"
                       "           W 00001908 00000006 S 0000190e 00000006 I 00001914 00000006 \n"
                       "\nExtra data after levels:\n" +
                       std::string("ok\t\x0D\0\x9B"
                                   "2J\x7F\n",
                                   10) +
                       summary(1, 1));
  // Messages that carry a name are escaped as well.
  t = run_mavpack_on_terminal({"-c", "-q",
                               "\x9b"
                               "31m"},
                              dir.path());
  EXPECT_EQ(t.out, banner + headline(1, "\\x9B31m") + cannot_open + file_failed + summary(1, 0));
}

// A file whose name begins with "-" is taken for an option, and the
// refusal quotes it whole: `mavpack *` in a folder holding such a file must
// not set the terminal's title or clear its screen.
TEST(CliTerminal, AnUnknownOptionIsEscapedOnATerminalOnly) {
  scratch_dir dir;
  const std::string name = "-\x1b]0;PWNED\x07\x1b[2J.MVL";
  // The file exists and is well formed, so the refusal can only come from the leading "-".
  write_file(dir.file(name), build_file(small_level()));
  run_result t = run_mavpack_on_terminal({name}, dir.path());
  EXPECT_EQ(t.status, 1);
  // On the terminal both outputs are one stream, so the message follows the banner in t.out.
  EXPECT_EQ(t.out, banner + "Unknown option '-\\x1B]0;PWNED\\x07\\x1B[2J.MVL'\n" + usage_text);
  run_result p = run_mavpack({name}, dir.path());
  EXPECT_EQ(p.status, 1);
  // Through pipes the outputs are apart: the banner alone here, the message with its raw bytes in
  // p.err.
  EXPECT_EQ(p.out, banner);
  EXPECT_EQ(p.err, "Unknown option '" + name + "'\n" + usage_text);
}

}  // namespace
