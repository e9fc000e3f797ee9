// mvlmap stats: how often each word is used in the planes of chosen levels
// of many files, so that a user sees which tiles a level uses. Read-only.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace mvlmap {

struct stats_request {
  std::vector<std::string> files;
  std::vector<int> slots;  // ascending; empty: every used level
  int plane = -1;          // -1: all three
};

// Every distinct word of one level's plane and its count, most used first,
// equal counts by word ascending.
struct plane_counts {
  std::string file;
  int slot = 0;
  int plane = 0;
  std::vector<std::pair<std::uint16_t, std::uint32_t>> counts;
};

struct stats_result {
  std::vector<plane_counts> planes;   // by file, slot, then plane
  std::vector<std::string> problems;  // as find_result's
};

stats_result stats(const stats_request& r);

nlohmann::ordered_json counts_json(const plane_counts& c);

}  // namespace mvlmap
