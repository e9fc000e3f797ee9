// Levels to export and checks of what an import gives back, shared by the
// in-process tests and those against the real Tiled, and the fixture that
// runs the real Tiled.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "levelgen.hpp"
#include "test_support.hpp"
#include "tiled/tiled_map.hpp"

inline mvlmap::map_level make_level(levelgen::plane_kind kind, std::uint16_t tag, std::uint32_t seed = 7) {
  mvlmap::map_level lv;
  lv.slot = 3;
  // Bytes after the NUL and outside ASCII must survive as they are.
  const char name[mavpack::name_size] = {'C', 'r', 'y', 'p', 't', '\xE9', 0, 'o', 'l', 'd', '\x01'};
  std::copy(name, name + mavpack::name_size, lv.Name.begin());
  lv.RLEWtag = tag;
  lv.MapSpecials = 0x80000001u;  // above Tiled's largest int
  lv.CRC = 0xFFFFFFFFu;
  for (int p = 0; p < mavpack::num_planes; ++p) {
    bytes raw(levelgen::plane_bytes);
    levelgen::make_plane(kind, seed, 3, p, raw.data());
    lv.planes[p].resize(mavpack::plane_words);
    for (std::size_t i = 0; i < mavpack::plane_words; ++i)
      lv.planes[p][i] = std::uint16_t(raw[2 * i] | raw[2 * i + 1] << 8);
  }
  return lv;
}

inline std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void spit(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

inline void expect_same_level(const mvlmap::map_level& lv, const mvlmap::imported_map& back) {
  for (int p = 0; p < mavpack::num_planes; ++p) EXPECT_EQ(back.planes[p], lv.planes[p]) << "plane " << p;
  const mvlmap::map_properties& pr = back.properties;
  EXPECT_EQ(pr.slot, lv.slot);
  EXPECT_EQ(pr.RLEWtag, lv.RLEWtag);
  EXPECT_EQ(pr.MapSpecials, lv.MapSpecials);
  EXPECT_EQ(pr.CRC, lv.CRC);
  EXPECT_EQ(pr.name, mvlmap::name_text(lv.Name));
  std::array<std::uint8_t, mavpack::name_size> name{};
  std::string err;
  ASSERT_TRUE(mvlmap::resolve_name(pr, &name, &err)) << err;
  EXPECT_EQ(name, lv.Name);
}

// Writes the embedded tileset of the XML map from_tmx to dir/tsx (its
// picture named image, relative to it) and to_tmx as from_tmx referring to it.
inline void move_tileset_out(const std::string& from_tmx, const std::string& to_tmx, const std::string& dir,
                             const std::string& tsx, const std::string& image) {
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_file(from_tmx.c_str()));
  pugi::xml_node map = doc.child("map");
  pugi::xml_document set;
  pugi::xml_node copy = set.append_copy(map.child("tileset"));
  copy.remove_attribute("firstgid");
  copy.child("image").attribute("source") = image.c_str();
  ASSERT_TRUE(set.save_file((dir + "/" + tsx).c_str()));
  pugi::xml_node ref = map.insert_child_before("tileset", map.child("tileset"));
  map.remove_child(ref.next_sibling("tileset"));
  ref.append_attribute("firstgid") = 1;
  ref.append_attribute("source") = tsx.c_str();
  ASSERT_TRUE(doc.save_file(to_tmx.c_str()));
}

// A scratch directory in which Debian's Tiled programs run headless. When
// one of them is missing the test fails in CI and skips elsewhere.
class real_tiled_test : public ::testing::Test {
 protected:
  explicit real_tiled_test(std::initializer_list<const char*> programs = {"tiled"}) : programs_(programs) {}

  void SetUp() override {
    std::string names;
    bool all_there = true;
    for (const char* p : programs_) {
      names += names.empty() ? p : std::string(" and ") + p;
      child_command look;
      look.argv = {"sh", "-c", "command -v \"$0\"", p};
      look.out = sink::discard;
      look.err = sink::discard;
      all_there = all_there && run_child(look).status == 0;
    }
    if (all_there) return;
    const char* ci = std::getenv("CI");
    if (ci && std::string(ci) == "true")
      FAIL() << names << (programs_.size() > 1 ? " are" : " is")
             << " not installed (Debian package tiled; scripts/install-deps.sh installs it)";
    GTEST_SKIP() << "tiled is not installed: the tests against the real Tiled do not run";
  }

  // Runs one of Tiled's programs in the directory, with no display; what
  // it printed is in the failure's message.
  void run(const std::vector<std::string>& argv) {
    child_command c;
    c.argv = argv;
    c.cwd = dir_.path();
    c.env = {"QT_QPA_PLATFORM=offscreen"};
    c.err = sink::with_stdout;
    const child_result r = run_child(c);
    std::string line;
    for (const std::string& a : argv) line += (line.empty() ? "" : " ") + a;
    ASSERT_EQ(r.status, 0) << line << "\n" << r.out << r.err;
  }

  std::string file(const std::string& name) const { return dir_.file(name); }

  scratch_dir dir_;

 private:
  std::vector<const char*> programs_;
};
