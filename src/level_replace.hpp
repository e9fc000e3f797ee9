// Rewriting an open level file in its own place: the sequence a conversion
// and the replacement of one level's planes share, and that replacement.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "convert.hpp"
#include "mvlfiles.hpp"
#include "report.hpp"
#include "tmp_file.hpp"

// Writes the levels of a new version of `in` (opened with its lock and the
// strict checks) onto the end of out's stream, filling out's records.
using level_writer = std::function<bool(filehdr& out)>;

// Makes the new file beside `infile` with a header placeholder written
// through, lets `write` add the levels, completes the header, then commits
// the file and puts it in the input's place, the old file kept as
// options.backup says (by default as ".bak"), and recorded in `backups`.
// On failure the input is as it was and no temporary file is left.
bool rewrite_level_file(filehdr& in, const std::string& infile, const level_writer& write,
                        backup_registry& backups, reporter& rep, const replace_options& options = {});

// New planes for one slot of a level file.
struct level_replacement {
  int slot = 0;
  // used, CRC, RLEWtag, MapSpecials and Name as they are to be recorded
  // (the tag through recorded_rlewtag when a plane is compressed); the plane
  // fields are ignored.
  MVLMAP record{};
  const std::uint8_t* planes[num_planes] = {};  // raw_plane_size bytes each
  bool compress[num_planes] = {};
};

// What became of a replaced level's check value, which covers the stored
// bytes of its last plane.
enum class check_value_fate {
  untouched,   // every plane is stored as it was, or the slot was empty
  recomputed,  // it was the check value of the old planes; now of the new
  kept,        // it was some other value, and stays
};

struct level_replaced {
  bool ok = false;
  check_value_fate check = check_value_fate::untouched;
};

// True when replace_level(in, ..., r) would give the file other content:
// the slot is empty, its record differs from r.record, or some plane would
// not keep its stored bytes. A file that would come out the same need not
// be rewritten, and keeps its backup.
bool replacement_changes_file(const filehdr& in, const level_replacement& r);

// Writes every level in slot order: the slot's planes from r, each
// compressed and verified when asked (a stored stream with the same tag and
// the same words is kept as it is), every other level's stored planes byte
// for byte, then the trailing data; and puts the result in the input's
// place as rewrite_level_file does. When the slot's stored planes change,
// its check value follows them if it was theirs. Reports its own failures.
level_replaced replace_level(filehdr& in, const std::string& infile, const level_replacement& r,
                             backup_registry& backups, reporter& rep, const replace_options& options = {});
