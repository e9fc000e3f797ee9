// A level file the page has opened: its levels and problems as plain data
// for the page's script, and its levels read one at a time for drawing. The
// file lives in the module's memory file system, where the script put the
// bytes the user picked.
#pragma once

#include <emscripten/val.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "mavpack/level_file.hpp"

namespace viewer {

// What the page shows of used level slot, whose planes lp were read: slot,
// name, CRC, RLEW tag, specials, each plane's start, stored length and
// whether it is compressed, and its planes' problems: the failed sanity
// checks and the planes that cannot be read.
emscripten::val level_record(const mavpack::level_file& file, int slot, const mavpack::level_planes& lp);

class opened_file {
 public:
  // shown_name is the name the user knows the file by, for the messages.
  opened_file(const std::string& path, const std::string& shown_name);

  bool ok() const { return file_.has_value(); }
  // Why it is no level file to show: an id for scripts ("empty", or the
  // opening fault's: "no_header", "no_signature", "cannot_open", ...) and
  // a sentence that names the file. Empty when ok.
  const std::string& fault() const { return fault_; }
  const std::string& message() const { return message_; }
  const std::string& name() const { return name_; }

  // The planes of a used level, read once and kept while the same level is
  // asked for again (the level view reads cells and redraws it).
  const mavpack::level_planes& planes(int slot);
  mavpack::level_file& file() { return *file_; }
  const mavpack::level_file& file() const { return *file_; }
  bool is_used(int slot) const;
  // The pixels of the last picture drawn of this file, kept for the script
  // to copy.
  std::vector<std::uint8_t>& pixels() { return pixels_; }
  // The pixels of the thumbnails last drawn, kept for the script to put on
  // the page again where they move.
  std::vector<std::uint8_t>& thumbnail_pixels() { return thumbnail_pixels_; }

  // The cells of each slot that differ from a compared file (one entry a
  // cell, row by row), for the level view to frame.
  void keep_changes(int slot, std::vector<bool> changed) { changes_[slot] = std::move(changed); }
  void forget_changes() { changes_.clear(); }
  // Null when the slot has no changes kept.
  const std::vector<bool>* changes(int slot) const;

  // How many cells of plane (0 W, 1 S, 2 I) hold each word, over the used
  // levels whose plane can be read, as mvlmap find counts them. Counted
  // for all planes at the first call, since that reads every level again.
  const std::vector<std::uint32_t>& word_counts(int plane);
  // The marks of the last word picked, one byte a cell, kept for the script
  // to copy.
  std::vector<std::uint8_t>& marks() { return marks_; }

 private:
  std::string name_;
  std::string fault_;
  std::string message_;
  std::optional<mavpack::level_file> file_;
  int kept_slot_ = -1;
  mavpack::level_planes kept_;
  std::vector<std::uint8_t> pixels_;
  std::vector<std::uint8_t> thumbnail_pixels_;
  std::map<int, std::vector<bool>> changes_;
  bool counted_ = false;
  std::vector<std::uint32_t> counts_[mavpack::num_planes];
  std::vector<std::uint8_t> marks_;
};

}  // namespace viewer
