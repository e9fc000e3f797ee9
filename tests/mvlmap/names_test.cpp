// One rule for a level name's text: bytes up to the first NUL, each a
// Latin-1 character. Text given as UTF-8 is stored a byte a character, text
// without a Latin-1 form is refused, and every view shows the same text.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <pugixml.hpp>

#include <fstream>
#include <sstream>

#include "import_fixture.hpp"
#include "mavpack/level_name.hpp"
#include "run_tool.hpp"
#include "support/library_reporter.hpp"

using namespace mavpack;
using namespace mvlmap;
using namespace fact_words;

namespace {

using levelgen::plane_kind;
using nlohmann::json;

// Goes from UTF-8 to the name field and, for accepted text, back again. The limit counts
// characters and not bytes, so 24 two-byte characters fit and 25 plain ones do not. As an example,
// c3 a9 is (3 << 6) + 0x29 = 0xE9, one stored byte.
TEST(LevelName, TextToBytesAndBack) {
  struct text_case {
    std::string text;
    name_text_refusal problem;
    std::string bytes;  // the name's bytes when there is no problem
  } cases[] = {
      {"Caf\xc3\xa9", name_text_refusal::none, "Caf\xe9"},
      {"", name_text_refusal::none, ""},
      {"\xc2\x85\xc3\xbf", name_text_refusal::none, "\x85\xff"},
      {std::string(24, 'x'), name_text_refusal::none, std::string(24, 'x')},
      {[] {
         std::string s;
         for (int i = 0; i < 24; ++i) s += "\xc3\xbf";
         return s;
       }(),
       name_text_refusal::none, std::string(24, '\xff')},  // 48 bytes of UTF-8, 24 characters
      {std::string(25, 'x'), name_text_refusal::too_long, ""},
      {"\xe6\x97\xa5\xe6\x9c\xac", name_text_refusal::not_latin1, ""},  // 日本
      {"Ab\xe2\x82\xac", name_text_refusal::not_latin1, ""},            // €
      {std::string("a\0b", 3), name_text_refusal::nul, ""},
      {"Caf\xe9", name_text_refusal::not_utf8, ""},           // Latin-1 bytes given as if UTF-8
      {"\xc3\x28", name_text_refusal::not_utf8, ""},          // a lead byte without its tail
      {"\xc0\xaf", name_text_refusal::not_utf8, ""},          // overlong
      {"\xed\xa0\x80", name_text_refusal::not_utf8, ""},      // a surrogate
      {"\xf4\x90\x80\x80", name_text_refusal::not_utf8, ""},  // past U+10FFFF
      {"\xc3", name_text_refusal::not_utf8, ""},              // cut short
  };
  for (const text_case& c : cases) {
    SCOPED_TRACE(c.text);
    const level_name_field f = level_name_from_utf8(c.text);
    EXPECT_EQ(f.problem, c.problem) << name_problem_words(f);
    // The expected field is zero-filled: short names are padded with NULs, and a refused text must
    // leave every byte zero.
    std::array<char, name_size> want{};
    if (c.problem == name_text_refusal::none) std::copy(c.bytes.begin(), c.bytes.end(), want.begin());
    EXPECT_EQ(f.bytes, want);
    if (c.problem == name_text_refusal::none) {
      // A name of 24 characters fills the field with no NUL after it, so the way back must stop at
      // the field's end.
      MVLMAP m{};
      std::copy(f.bytes.begin(), f.bytes.end(), m.Name);
      EXPECT_EQ(level_name_utf8(m), c.text);  // and back to the same text
    } else {
      EXPECT_FALSE(name_problem_words(f).empty());
    }
  }
  // The message names the character by its code point: e6 97 a5 carries the bits 0110 010111
  // 100101, which is 0x65E5.
  EXPECT_EQ(name_problem_words(level_name_from_utf8("\xe6\x97\xa5")),
            "has a character with no Latin-1 form (U+65E5); a level name holds Latin-1 characters only");
}

class Names : public ::testing::Test {
 protected:
  void SetUp() override {
    // Kept as the untouched image, so that a test can show that a refused command left the file
    // byte for byte as it was.
    e1_ = build_file(round_trip_fixture(plane_kind::map, 0xABCD, true));  // slots 0, 2, 4
    write_file(dir_.file("E1.MVL"), e1_);
  }
  run_result mvlmap(const std::vector<std::string>& args) { return run_mvlmap(args, dir_.path()); }
  // Reads the file anew on each call and returns all 24 bytes, so comparisons must include the NUL
  // padding.
  std::string name_bytes(int slot) {
    const bytes now = read_file(dir_.file("E1.MVL"));
    const std::size_t at = mvl_field::record(slot) + mvl_field::Name;
    return std::string(now.begin() + static_cast<long>(at), now.begin() + static_cast<long>(at + name_size));
  }
  // A file that cannot be opened yields an empty string, which then fails the caller's comparison
  // or parse.
  std::string text_of(const std::string& name) {
    std::ifstream in(dir_.file(name));
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  scratch_dir dir_;
  bytes e1_;
};

const std::string cafe = "Caf\xc3\xa9";  // Café in UTF-8

// Follows one renamed level through info, show, diff and both map formats. The file holds the
// single byte e9, while each of them must give the two UTF-8 bytes.
TEST_F(Names, RenameStoresLatin1AndEveryViewShowsTheText) {
  const run_result r = mvlmap({"rename", "E1.MVL", "-l", "4", cafe});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(name_bytes(4), std::string("Caf\xe9") + std::string(20, '\0'));

  const json info = json::parse(mvlmap({"info", "E1.MVL"}).out);
  // Index 2 in the list is slot 4, because only the used slots 0, 2 and 4 appear.
  EXPECT_EQ(info["levels"][2]["slot"], 4);
  EXPECT_EQ(info["levels"][2]["name"], cafe);

  const run_result shown = mvlmap({"show", "E1.MVL", "-l", "4"});
  ASSERT_EQ(shown.status, 0) << shown.err;
  EXPECT_NE(shown.out.find("Level 04: " + cafe + "\n"), std::string::npos) << shown.out;

  // The rename left the earlier file as E1.bak, so the diff shows the old and the new name. Status
  // 1 here means that the files differ.
  const run_result d = mvlmap({"diff", "E1.bak", "E1.MVL"});
  ASSERT_EQ(d.status, 1) << d.err;
  const json first = json::parse(d.out.substr(0, d.out.find('\n')));
  EXPECT_EQ(first["record"]["name"], json::array({"Level 4", cafe})) << d.out;

  for (const char* map : {"E1-04.tmj", "E1-04.tmx"}) {
    SCOPED_TRACE(map);
    ASSERT_EQ(mvlmap({"export", "E1.MVL", "-l", "4", "-o", map}).status, 0);
    const std::string text = text_of(map);
    std::string value;
    if (std::string(map).ends_with(".tmj")) {
      const json doc = json::parse(text);
      for (const json& p : doc["properties"])
        if (p["name"] == "mavorn.name") value = p["value"];
    } else {
      pugi::xml_document doc;
      ASSERT_TRUE(doc.load_string(text.c_str()));
      // If the property is absent, pugixml returns a null node with an empty value, and the
      // comparison below fails without a crash.
      value = doc.select_node("/map/properties/property[@name='mavorn.name']").node().attribute("value").value();
    }
    EXPECT_EQ(value, cafe);
  }
}

TEST_F(Names, AControlByteStaysWellFormedInATmxAndComesBack) {
  // \x01 and \x85 (a C1 control) in the name: the .tmx must stay XML.
  bytes data = e1_;
  // The literal is split after \x01 because a hex escape takes in all hex digits that follow:
  // \x01b would be the single byte 1b.
  const std::string name =
      "a\x01"
      "b\x85\xe9";
  // Only five bytes are replaced, so the end of the old name "Level 2" stays behind them. The
  // comparison at the end covers these bytes as well.
  std::copy(name.begin(), name.end(), data.begin() + static_cast<long>(mvl_field::record(2) + mvl_field::Name));
  write_file(dir_.file("E1.MVL"), data);
  ASSERT_EQ(mvlmap({"export", "E1.MVL", "-l", "2", "-o", "E1-02.tmx"}).status, 0);
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_file(dir_.file("E1-02.tmx").c_str()));
  const std::string text = text_of("E1-02.tmx");
  EXPECT_EQ(text.find("&#"), std::string::npos) << "a character reference XML 1.0 does not allow";
  const run_result r = mvlmap({"import", "E1.MVL", "E1-02.tmx", "-l", "5"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(name_bytes(5), name_bytes(2));
}

// Covers a character outside Latin-1, a text one character too long and bytes that are not UTF-8.
// The last is echoed in the message as given. After each refusal the directory must hold the level
// file alone, so not even a backup is made.
TEST_F(Names, TextWithoutALatin1FormIsRefusedAndNothingIsWritten) {
  const std::string nihon = "\xe6\x97\xa5\xe6\x9c\xac";  // 日本
  struct refusal {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"rename", "E1.MVL", "-l", "4", nihon},
       "mvlmap: name \"" + nihon +
           "\" has a character with no Latin-1 form (U+65E5); a level name holds Latin-1 characters only; nothing "
           "changed\n"},
      {{"rename", "E1.MVL", "-l", "2", "A name twenty-five bytes!"},
       "mvlmap: name \"A name twenty-five bytes!\" has 25 characters; a level name holds at most 24; nothing "
       "changed\n"},
      {{"rename", "E1.MVL", "-l", "2", "Caf\xe9"},
       "mvlmap: name \"Caf\xe9\" is not UTF-8 text; nothing changed\n"},
  };
  for (const refusal& c : cases) {
    // Argument 4 is the name, the part that differs in kind between the cases.
    SCOPED_TRACE(c.args[4]);
    const run_result r = mvlmap(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(read_file(dir_.file("E1.MVL")), e1_);
    EXPECT_EQ(list_dir(dir_.path()), std::vector<std::string>{"E1.MVL"});
  }
  // 24 characters of two UTF-8 bytes each fit.
  std::string y24;
  for (int i = 0; i < 24; ++i) y24 += "\xc3\xbf";
  ASSERT_EQ(mvlmap({"rename", "E1.MVL", "-l", "2", y24}).status, 0);
  EXPECT_EQ(name_bytes(2), std::string(24, '\xff'));
}

// The name can come from --name or from the map's mavorn.name property, and both must pass through
// the same conversion. A refused --name must leave the file as the import before it did.
TEST_F(Names, ImportTakesTheNameAsLatin1) {
  ASSERT_EQ(mvlmap({"export", "E1.MVL", "-l", "2", "-o", "E1-02.tmj"}).status, 0);
  run_result r = mvlmap({"import", "E1.MVL", "E1-02.tmj", "-l", "6", "--name", cafe});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(name_bytes(6), std::string("Caf\xe9") + std::string(20, '\0'));
  const bytes before = read_file(dir_.file("E1.MVL"));
  r = mvlmap({"import", "E1.MVL", "E1-02.tmj", "-l", "7", "--name", "\xe2\x82\xac"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("U+20AC"), std::string::npos) << r.err;
  EXPECT_EQ(read_file(dir_.file("E1.MVL")), before);
  // An edited mavorn.name in a map is stored as Latin-1 too.
  std::string map = text_of("E1-02.tmj");
  const std::size_t at = map.find("\"Level 2\"");
  ASSERT_NE(at, std::string::npos);
  // The nine characters replaced are the seven of Level 2 and its two quotes.
  map.replace(at, 9, "\"" + cafe + "\"");
  // The temporary stream is closed at the end of this statement, so the edited map is complete on
  // disk before the import reads it.
  std::ofstream(dir_.file("E1-02.tmj"), std::ios::trunc) << map;
  // Without --name the level takes its name from the edited map.
  r = mvlmap({"import", "E1.MVL", "E1-02.tmj", "-l", "8"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(name_bytes(8), std::string("Caf\xe9") + std::string(20, '\0'));
}

}  // namespace
