// The level files of mvlmap merge's tests: a base of three raw levels, the
// sides' edits of it, and a file compared cell by cell with what it should
// hold.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>

#include "mavpack/level_diff.hpp"
#include "test_support.hpp"

inline fixture merge_base() {
  fixture f;
  f.levels = {raw_level(0, 5), raw_level(1, 10), raw_level(4, 20)};
  f.levels[1].name = "First";
  f.levels[2].name = "Second";
  f.trailing = bytes_of("tail");
  return f;
}

inline fixture_level& level_at(fixture& f, int slot) {
  for (fixture_level& l : f.levels)
    if (l.slot == slot) return l;
  throw std::runtime_error("no level in slot " + std::to_string(slot));
}

inline void set_cell(fixture& f, int slot, int plane, int x, int y, std::uint16_t v) {
  set_word(level_at(f, slot).planes[plane], x, y, v);
}

// The levels of the file at path are those of `want`, cell by cell, and so
// is its trailing data.
inline void expect_holds(const std::string& path, const fixture& want, const std::string& what) {
  scratch_dir dir;
  write_file(dir.file("want.mvl"), build_file(want));
  mavpack::null_reporter quiet;
  mavpack::level_file_opening a = mavpack::open_level_file(path, quiet);
  mavpack::level_file_opening b = mavpack::open_level_file(dir.file("want.mvl"), quiet);
  ASSERT_TRUE(a.file && b.file) << what;
  const std::vector<mavpack::slot_diff> d = mavpack::diff_levels(*a.file, *b.file);
  EXPECT_TRUE(d.empty()) << what << ": " << d.size() << " slots differ, first " << (d.empty() ? -1 : d[0].slot);
  std::string t[2];
  ASSERT_TRUE(a.file->read_trailing(t[0]) && b.file->read_trailing(t[1])) << what;
  EXPECT_EQ(t[0], t[1]) << what;
}
