// Editing a level file: a set of changes to its slots, applied in one
// replacement of the locked file; and the rules by which a map's planes
// become a slot's change.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "mavpack/export.hpp"
#include "mavpack/level_file.hpp"
#include "mavpack/level_replace.hpp"
#include "mavpack/mvlfiles.hpp"
#include "mavpack/report.hpp"

namespace mavpack {

enum class plane_storage { raw, compressed };

// What a level's CRC field becomes when put_planes changes its stored planes.
enum class check_value_rule {
  // record.CRC, except when it is the old record's CRC and that was the
  // check value of the old planes (as mavpack -c -x gives it): then the
  // check value of the new planes, so that it goes on following them.
  follow_planes,
  exact,  // record.CRC, whatever it is
};

// New planes for a slot under a new record: used, RLEWtag, MapSpecials and
// Name as they are to be recorded, CRC as `check` says; its plane fields are
// ignored. A stored plane that already holds the words the way they are
// asked for keeps its bytes. Any other plane asked compressed is new: it is
// coded with the record's stream tag and verified, or stored raw when it
// would not get shorter; and when there is such a plane, the tag is
// recorded through recorded_rlewtag and every compressed plane of the level
// is coded with the tag recorded. So planes given the words they hold keep
// their record and their bytes, whatever the tag. A plane given no bytes
// (of a used slot) keeps the words it holds without their being read: its
// bytes and its storage stay, but that a stream is coded anew when the
// level's tag changes.
struct put_planes {
  MVLMAP record{};
  std::array<std::vector<std::uint8_t>, num_planes> raw;  // raw_plane_size bytes each, or none
  std::array<plane_storage, num_planes> storage{};
  check_value_rule check = check_value_rule::follow_planes;
};

// A new record for a used slot whose stored planes stay byte for byte: a new
// name, check value or specials. Its plane fields are ignored, and its
// stream tag must stay while a plane is compressed.
struct put_record {
  MVLMAP record{};
};

// The slot becomes empty: its record all zero, its planes gone.
struct clear_slot {};

// The level in slot `slot` of another opened file, record and stored planes
// byte for byte (an empty slot there empties this one).
struct copy_level {
  level_file* from = nullptr;
  int slot = 0;
};

// A used level of another opened file, its stored planes byte for byte,
// under a new record as put_record takes it: a copy renamed, say, keeps its
// planes and their tag as a copy does.
struct copy_with_record {
  copy_level level;
  MVLMAP record{};
};

// Each word OLD of plane `plane` of a used slot becomes its NEW, the pairs
// applied at once (so 1=2 and 2=1 swap two words); the record and the other
// planes stay as they are. The plane is read and its words replaced when
// the edit writes the slot, so that an edit of many levels holds no plane
// of theirs at once. It is then stored as put_planes stores new words of a
// plane that keeps its storage (a stream coded anew with the level's tag and
// verified, or raw when that is not shorter), and the tag and check value
// go as put_planes has them.
struct replace_plane_words {
  int plane = 0;
  std::vector<std::pair<std::uint16_t, std::uint16_t>> pairs;  // OLD, NEW; each OLD once
};

struct slot_change {
  int slot = 0;
  std::variant<put_planes, put_record, clear_slot, copy_level, copy_with_record, replace_plane_words> change;
};

// At most one change a slot; the slots not named keep their records and
// stored bytes, and the trailing data is kept after the last level.
struct level_edit {
  std::vector<slot_change> changes;
};

// What became of a changed level's check value, which covers the stored
// bytes of its last plane.
enum class check_value_fate {
  untouched,   // every plane is stored as it was, the slot was empty, or no new planes
  recomputed,  // it was the check value of the old planes; now of the new (follow_planes)
  kept,        // the new planes have the CRC the record asks for
};

enum class edit_status {
  written,    // the new file is in the input's place
  unchanged,  // the edit would give the file it has: nothing was written
  refused,    // the edit itself is wrong (see refusal); nothing was written
  failed,     // reading, writing or replacing failed, as reported; the input is as it was
};

// Why an edit is refused: the first change found wrong, in the edit's order.
enum class edit_refusal {
  none,
  not_a_slot,                 // the slot is outside 0..99
  changed_twice,              // a second change of one slot
  planes_need_used_record,    // new planes with a record whose used is 0
  plane_not_raw_size,         // a new plane is not 32768 bytes (nor none, of a used slot)
  record_needs_used_slot,     // a new record for an empty slot (or the copy of one)
  record_must_be_used,        // a new record whose used is 0 (clear the slot instead)
  tag_of_compressed_planes,   // a new record changes the stream tag of compressed planes
  no_level_to_copy,           // a copy from no file or from no slot
  copied_level_fails_checks,  // the level to copy fails its checks in its file (from)
  no_words_to_replace,        // words replaced in an empty slot or in no plane, or one OLD twice
};

struct edit_result {
  edit_status status = edit_status::failed;
  edit_refusal refusal = edit_refusal::none;  // when refused: why
  int refused_slot = -1;                      // when refused: the slot of the change refused
  std::string from;                           // copied_level_fails_checks: the file to copy from
  std::array<check_value_fate, max_levels> check{};
};

// True when applying e would give the file other content. A file that would
// come out the same need not be rewritten, and keeps its backup.
MAVPACK_API bool replacement_changes_file(const locked_level_file& in, const level_edit& e);

// Checks e, then writes every level in slot order (each changed slot as its
// change says, every other one's stored planes byte for byte) and the
// trailing data, and puts the result in the input's place as
// rewrite_level_file does, recording the backup in `backups`. Failures are
// reported to rep as they happen.
MAVPACK_API edit_result apply_level_edit(locked_level_file& in, const level_edit& e, backup_registry& backups,
                                         reporter& rep, const replace_options& options = {});
// The same with other trailing data in place of the file's, even when the
// edit changes no slot.
MAVPACK_API edit_result apply_level_edit(locked_level_file& in, const level_edit& e,
                                         const std::vector<std::uint8_t>& trailing, backup_registry& backups,
                                         reporter& rep, const replace_options& options = {});

// The import of a map's three planes into one slot.
enum class import_storage { as_stored, raw, compressed };

struct level_import {
  int slot = 0;
  std::array<std::vector<std::uint16_t>, num_planes> words;  // plane_words each
  // The map's record properties, where it has them; map_name is its name
  // when it names the level usably, and map_names_level says it tries to.
  std::optional<std::uint32_t> map_tag;
  std::optional<std::uint32_t> map_specials;
  std::optional<std::uint32_t> map_crc;
  std::optional<std::array<std::uint8_t, name_size>> map_name;
  bool map_names_level = false;
  // Given by the caller, over the map's and the level's.
  std::optional<std::array<std::uint8_t, name_size>> name;
  std::optional<std::uint32_t> tag;
  import_storage storage = import_storage::as_stored;
};

enum class import_refusal {
  none,
  empty_slot_without_tag,   // the slot is empty and neither map nor caller gives a tag
  empty_slot_without_name,  // the slot is empty and neither map nor caller gives a name
  map_name_unusable,        // the map names the level, not usably
  plane_size,               // a plane does not hold plane_words words
};

struct import_plan {
  import_refusal refusal = import_refusal::none;
  int plane = -1;  // for plane_size
  slot_change change;
};

// The record rules of an import: an empty slot takes its tag from the caller
// or the map, its name from the caller or the map, specials and check value
// from the map; a used slot keeps its record but for a tag or name the caller
// gives or a name the map gives. Each plane keeps its kind of storage unless
// told, and a new level is compressed; the tag, as put_planes says, is
// recorded through recorded_rlewtag when the edit codes a plane of it anew.
MAVPACK_API import_plan plan_import(const mvl_header& in, const level_import& req);

// The storage rule of plan_import, for any caller that gives a level new
// words: each plane as `storage` asks, or with as_stored as the stored
// level `kept` has it (the level whose words these were, in this file or
// another); a new level (no kept record, or an empty slot's) is compressed.
MAVPACK_API std::array<plane_storage, num_planes> storage_for(import_storage storage, const MVLMAP* kept);

// The change that gives a slot these words (plane_words each) under
// `record`: its planes stored as `storage` says, its tag as put_planes
// records it, its check value following the planes
// (check_value_rule::follow_planes).
MAVPACK_API put_planes new_planes(const MVLMAP& record,
                                  const std::array<std::vector<std::uint16_t>, num_planes>& words,
                                  const std::array<plane_storage, num_planes>& storage);

}  // namespace mavpack
