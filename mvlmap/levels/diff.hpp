// `mvlmap diff` without its command line: the two files opened, the
// library's comparison (mavpack/level_diff.hpp) of the chosen slots, the
// pictures of the changed cells, and the JSON lines of the output.
#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "mavpack/level_diff.hpp"
#include "mavpack/level_file.hpp"

namespace mvlmap {

struct diff_request {
  std::string a, b;        // the two level files
  std::vector<int> slots;  // the slots compared, ascending; empty: all 100
  // As level_diff_options::stored.
  bool stored = false;
  std::size_t max_changes = std::numeric_limits<std::size_t>::max();  // listed a plane
  std::string picture_dir;  // non-empty: a picture of B's level for each differing slot
  int scale = 4;            // its pixels a cell, 1 to 32
};

enum class diff_status { same = 0, different = 1, trouble = 2 };

struct diff_result {
  diff_status status = diff_status::same;
  bool compared = false;                  // both files were opened and their slots compared
  std::vector<mavpack::slot_diff> slots;  // the slots that differ, ascending
  std::uint64_t cells = 0;                // of all slots
  std::vector<std::string> problems;      // for standard error, naming file, level and plane
};

class progress;

// Opens both files read-only and compares the chosen slots; each slot
// counted on `shown` when it is given. Trouble: a file that cannot be
// opened or is cut inside its header (then no slot is compared), a plane
// on either side that cannot be read, a picture that cannot be written.
diff_result diff_level_files(const diff_request& request, progress* shown = nullptr);

// The output lines: one a differing slot, then the totals.
nlohmann::ordered_json slot_json(const mavpack::slot_diff& d);
nlohmann::ordered_json totals_json(const diff_result& r);

}  // namespace mvlmap
