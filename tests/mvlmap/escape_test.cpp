// Bytes from files and the command line on a terminal: control bytes come
// out as \xHH, as mavpack shows them, on each stream that is a terminal;
// through a pipe they pass unchanged. info's JSON never carries a raw
// control byte, and the exported map names its picture as it is on disk.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>

#include "mavpack/level_name.hpp"
#include "pattern_fixture.hpp"
#include "run_tool.hpp"
#include "test_support.hpp"
#include "tiled_fixture.hpp"

using namespace mavpack;
using namespace mvlmap;

namespace {

using nlohmann::json;

// A clipboard write, a screen clear and a lone CSI byte.
const std::string hostile =
    "A\x1b]52;c;eA==\a\x1b[2J\x9b"
    "1m";
const std::string hostile_shown = "A\\x1B]52;c;eA==\\x07\\x1B[2J\\x9B1m";

std::string line_starting(const std::string& text, const std::string& start) {
  const std::size_t at = text.find("\n" + start);
  if (at == std::string::npos) return "";
  return text.substr(at + 1, text.find('\n', at + 1) - at - 1);
}

struct Escape : ::testing::Test {
  scratch_dir dir;
  void SetUp() override {
    fixture f;
    fixture_level l = pattern_level(0);
    l.name = hostile;
    f.levels = {l};
    write_file(dir.file("E1.MVL"), build_file(f));
    write_file(dir.file("pal.txt"), bytes_of("1 #ff0000 w\x1b[2Jall\x7f\n"));
  }
};

TEST_F(Escape, ShowEscapesTheNameAndLabelsOnlyOnATerminal) {
  const std::vector<std::string> args = {"show", "E1.MVL", "-l", "0", "--palette", "pal.txt"};
  for (const char* no_colour : {"NO_COLOR=", "NO_COLOR=1"}) {
    SCOPED_TRACE(no_colour);
    const run_result tty = run_mvlmap(args, dir.path(), output_to::terminal, {no_colour});
    ASSERT_EQ(tty.status, 0) << tty.err;
    EXPECT_EQ(line_starting(tty.out, "Level 00: "), "Level 00: " + hostile_shown);
    EXPECT_NE(tty.out.find(" cells  w\\x1B[2Jall\\x7F\n"), std::string::npos) << tty.out;
    EXPECT_EQ(tty.out.find('\x9b'), std::string::npos);
    EXPECT_EQ(tty.out.find('\x7f'), std::string::npos);
  }
  const run_result piped = run_mvlmap(args, dir.path());
  ASSERT_EQ(piped.status, 0) << piped.err;
  // Unescaped, the name is its text: its bytes as Latin-1, in UTF-8.
  EXPECT_EQ(line_starting(piped.out, "Level 00: "), "Level 00: " + latin1_to_utf8(hostile));
  EXPECT_NE(piped.out.find(" cells  w\x1b[2Jall\x7f\n"), std::string::npos);
}

// The choice follows standard error itself: a terminal on standard output
// alone leaves the messages raw.
TEST_F(Escape, MessagesEscapeFileAndMapNamesWhenStandardErrorIsATerminal) {
  const std::string bad = "E\x1b[2J\x9b.MVL";
  const std::string bad_shown = "E\\x1B[2J\\x9B.MVL";
  spit(dir.file("m.tmj"), json{{"type", "map"}, {"width", 64}, {"height", 128}}.dump());
  spit(dir.file("layer.tmj"), json{{"type", "map"},
                                   {"width", 128},
                                   {"height", 128},
                                   {"layers", json::array({json{{"name", "\x1b[2J"}, {"type", "tilelayer"}}})}}
                                  .dump());
  struct message_case {
    std::vector<std::string> args;
    std::string on_terminal;
  };
  const message_case cases[] = {
      {{"render", bad}, "mvlmap: " + bad_shown + ": cannot open: No such file or directory\n"},
      {{"info", bad}, "mvlmap: " + bad_shown + ": cannot open: No such file or directory\n"},
      {{"render", "E1.MVL", "-l", "1\x1b[2J"},
       "mvlmap: -l 1\\x1B[2J: not a level slot from 0 to 99 or a range such as 0-9\n"},
      // Our own "×" stays whole on a terminal.
      {{"import", "E1.MVL", "-l", "0", "m.tmj"}, "mvlmap: m.tmj: the map is 64 × 128 tiles, not 128 × 128\n"},
      {{"import", "E1.MVL", "-l", "0", "layer.tmj"},
       "mvlmap: layer.tmj: layer \"\\x1B[2J\" is none of W, S and I\n"},
  };
  for (const message_case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args.back());
    const run_result tty = run_mvlmap(c.args, dir.path(), output_to::terminals);
    EXPECT_EQ(tty.status, 1);
    EXPECT_EQ(tty.err, c.on_terminal);
    const run_result piped = run_mvlmap(c.args, dir.path(), output_to::terminal);
    EXPECT_EQ(piped.status, 1);
    std::string raw = c.on_terminal;
    for (const auto& [from, to] : {std::pair<std::string, std::string>{"\\x1B", "\x1b"}, {"\\x9B", "\x9b"}})
      for (std::size_t at; (at = raw.find(from)) != std::string::npos;) raw.replace(at, from.size(), to);
    EXPECT_EQ(piped.err, raw);
  }
  // The command-line parser's own messages quote the argument too.
  const run_result cli = run_mvlmap({"render", "E1.MVL", "--scale", "\x1b[2J"}, dir.path(), output_to::terminals);
  EXPECT_EQ(cli.status, 1);
  EXPECT_NE(cli.err.find("\\x1B[2J"), std::string::npos) << cli.err;
  EXPECT_EQ(cli.err.find('\x1b'), std::string::npos) << cli.err;
}

TEST_F(Escape, InfoLinesCarryNoRawControlByteAndGiveTheNameInHex) {
  // U+009B and DEL in a name that is valid UTF-8, and a byte that is none.
  const std::string name = "c\xc2\x9b\x7f\xff.MVL";
  write_file(dir.file(name), read_file(dir.file("E1.MVL")));
  write_file(dir.file("no\x7f.MVL"), bytes_of("no level file"));
  const run_result r = run_mvlmap({"info", name, "no\x7f.MVL"}, dir.path());
  EXPECT_EQ(r.status, 1);
  for (const char c : r.out) {
    const auto b = static_cast<unsigned char>(c);
    EXPECT_FALSE((b < 0x20 && b != '\n') || b == 0x7f) << int(b);
  }
  EXPECT_EQ(r.out.find("\xc2\x9b"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(R"("file":"c\u009b\u007f)"
                       "\xef\xbf\xbd"
                       R"(.MVL","file_hex":"63c29b7fff2e4d564c")"),
            std::string::npos)
      << r.out;
  // The level's name: ESC as JSON writes it, the Latin-1 byte 0x9B as the
  // control U+009B, escaped.
  EXPECT_NE(r.out.find(R"("name":"A\u001b]52;c;eA==\u0007\u001b[2J\u009b1m")"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(R"({"file":"no\u007f.MVL","file_hex":"6e6f7f2e4d564c","error":)"), std::string::npos)
      << r.out;
}

TEST_F(Escape, AnExportedMapNamesItsPictureAsItIsOnDisk) {
  for (const char* ext : {".tmj", ".tmx"}) {
    SCOPED_TRACE(ext);
    const std::string map = std::string("caf\xe9-\xc3\xa9") + ext;  // Latin-1 é, then UTF-8 é
    const run_result r = run_mvlmap({"export", "E1.MVL", "-l", "0", "-o", map}, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string picture = "caf_E9-\xc3\xa9-tiles.png";
    EXPECT_TRUE(file_exists(dir.file(picture)));
    const std::string text = slurp(dir.file(map));
    if (ext == std::string(".tmj"))
      EXPECT_EQ(json::parse(text)["tilesets"][0]["image"], picture);
    else
      EXPECT_NE(text.find("<image source=\"" + picture + "\""), std::string::npos) << text.substr(0, 2000);
    std::remove(dir.file(picture).c_str());
  }
}

}  // namespace
