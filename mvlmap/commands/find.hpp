// mvlmap find: the cells of a plane of chosen levels of many files that hold
// some words; and the reading of those levels that stats shares. Read-only.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "mavpack/level_file.hpp"

namespace mvlmap {

// Calls each() for the used levels among `slots` (empty: all) of each file
// with the level's planes read; a file that cannot be read goes into
// *problems, naming it, and the others are still read.
using level_visit =
    std::function<void(const mavpack::level_file& file, int slot, const mavpack::level_planes& lp)>;
void for_each_level(const std::vector<std::string>& files, const std::vector<int>& slots,
                    std::vector<std::string>* problems, const level_visit& each);
// A plane that could not be read, as a line that names file, level and plane.
std::string plane_problem_line(const mavpack::level_file& file, int slot, const mavpack::level_planes& lp, int p);
std::string plane_problem_line(const mavpack::level_file& file, int slot, const mavpack::plane_data& plane, int p);

// "0x2a,42": the words, ascending and without repeats; false with *err for
// an item that is no number from 0 to 0xffff.
bool parse_words(const std::string& arg, std::vector<std::uint16_t>* words, std::string* err);

struct find_request {
  std::vector<std::string> files;
  std::vector<int> slots;  // ascending; empty: every used level
  int plane = 0;
  std::vector<std::uint16_t> words;  // ascending, no repeats
};

// The cells of one level's plane that hold one of the words, in row order.
struct find_hit {
  std::string file;
  int slot = 0;
  int plane = 0;
  std::uint16_t word = 0;
  std::vector<std::pair<std::uint8_t, std::uint8_t>> cells;  // x, y
};

struct find_result {
  std::size_t files = 0;    // given
  std::size_t levels = 0;   // whose plane was searched
  std::uint64_t cells = 0;  // found
  // A file that could not be read or a plane that could not be searched,
  // each a line for standard error that names it; the rest is searched.
  std::vector<std::string> problems;
};

// The used levels among the chosen slots of each file, searched: each hit
// goes to each() as it is found, by file, slot, then word, so that a search
// of many files holds no more than one level's.
using hit_sink = std::function<void(const find_hit& h)>;
find_result find(const find_request& r, const hit_sink& each);

nlohmann::ordered_json find_total_json(const find_result& r);

}  // namespace mvlmap
