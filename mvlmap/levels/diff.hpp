// What differs between the levels of two level files: per slot, the record
// fields and the cells of each plane, and with `stored` how the levels are
// stored too. The work of `mvlmap diff`, callable without its command line.
#pragma once

#include <nlohmann/json.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "mavpack/level_file.hpp"

using namespace mavpack;

struct diff_request {
  std::string a, b;        // the two level files
  std::vector<int> slots;  // the slots compared, ascending; empty: all 100
  // Also what only describes the stored bytes: the check value, a tag that
  // a conversion recorded as 0xBEEF, name bytes after the name's end, the
  // value of `used`, and each plane's start, length and stored bytes.
  bool stored = false;
  std::size_t max_changes = std::numeric_limits<std::size_t>::max();  // listed a plane
  std::string picture_dir;  // non-empty: a picture of B's level for each differing slot
};

struct cell_change {
  int x = 0, y = 0;
  std::uint16_t old_word = 0, new_word = 0;
};

// One record field that differs: its name in the output and both values.
struct field_change {
  const char* field;
  nlohmann::ordered_json a, b;
};

struct plane_diff {
  std::uint64_t cells = 0;           // cells whose words differ
  std::vector<cell_change> changes;  // the first max_changes of them, row by row
  std::string problem[2];            // why side A (0) or B (1) cannot be read, else empty
  std::vector<field_change> stored;  // start, length, bytes_differ (with `stored`)
  bool differs() const { return cells != 0 || !problem[0].empty() || !problem[1].empty() || !stored.empty(); }
};

enum class slot_presence { both, only_in_a, only_in_b };

struct slot_diff {
  int slot = 0;
  slot_presence presence = slot_presence::both;
  std::vector<field_change> record;  // in the record's order
  std::array<plane_diff, num_planes> planes;
};

enum class diff_status { same = 0, different = 1, trouble = 2 };

struct diff_result {
  diff_status status = diff_status::same;
  bool compared = false;             // both files were opened and their slots compared
  std::vector<slot_diff> slots;      // the slots that differ, ascending
  std::uint64_t cells = 0;           // of all slots
  std::vector<std::string> problems; // for standard error, naming file, level and plane
};

class progress;

// Opens both files read-only and compares the chosen slots; each slot
// counted on `shown` when it is given. Trouble: a file that cannot be
// opened or is cut inside its header (then no slot is compared), a plane
// on either side that cannot be read, a picture that cannot be written.
diff_result diff_level_files(const diff_request& request, progress* shown = nullptr);

// The output lines: one a differing slot, then the totals.
nlohmann::ordered_json slot_json(const slot_diff& d);
nlohmann::ordered_json totals_json(const diff_result& r);
