/*
 * Takes Tiled maps and puts their layers into level slots of one level file as a single edit. The
 * command line is checked and turned into a request first; the import then reads the maps, opens
 * the level file for editing, plans the slot changes against its header and applies the plan. A
 * step that fails before the edit leaves its line in the result and returns without applying
 * anything. After the edit, its status decides which lines are said and whether the import
 * succeeded.
 */
#include "commands/import.hpp"

#include <CLI/CLI.hpp>

#include <charconv>
#include <cstdlib>
#include <memory>

#include "commands/commands.hpp"
#include "levels/backup_option.hpp"
#include "levels/level_said.hpp"
#include "mavpack/level_edit.hpp"
#include "mavpack/level_name.hpp"
#include "support/library_reporter.hpp"
#include "support/selection.hpp"
#include "tiled/tiled_map.hpp"
#include "tiled/tiled_names.hpp"

using namespace mavpack;
using namespace fact_words;

namespace mvlmap {

namespace {

// The option values as the parser stores them, before they are checked. An optional stays empty
// unless its option is given, so level 0 or tag 0 can be told from no choice.
struct import_args {
  std::string file;
  std::optional<std::string> level;
  std::vector<std::string> maps;
  bool raw = false;
  bool compressed = false;
  std::optional<std::string> name;
  std::optional<std::string> tag;
  bool quiet = false;
  // How many times --backup was given, copied in just before the run, as the count is known only
  // after parsing.
  std::size_t backup_given = 0;
  std::string backup;  // the last --backup's CONTROL
};

// Reads a hexadecimal number with or without 0x: "0xABCD" and "abcd" both give 43981. *out is
// written only on success.
bool parse_tag(const std::string& text, std::uint32_t* out) {
  std::string_view s = text;
  // from_chars takes no 0x in base 16, so the prefix is dropped here. A bare "0x" is too short for
  // that: it stays whole, the parse stops at the x, and the tag is refused.
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) s.remove_prefix(2);
  std::uint32_t v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, 16);
  // from_chars stops at the first character that is no digit, so "12g" would pass as 0x12 without
  // the test for the end. Nine significant digits overflow 32 bits and give an error code.
  if (s.empty() || ec != std::errc() || end != s.data() + s.size()) return false;
  *out = v;
  return true;
}

// "FILE: level 2", or "FILE: levels 2, 4" for several maps.
std::string levels_of(const std::string& file, const std::vector<map_to_import>& maps) {
  std::string where = file + (maps.size() == 1 ? ": level " : ": levels ");
  for (std::size_t i = 0; i < maps.size(); ++i) where += (i ? ", " : "") + std::to_string(maps[i].req.slot);
  return where;
}

// The choices of the command line as values; false with *err.
bool choose_import(const import_args& a, import_request* r, std::string* err) {
  if (!choose_backup_control(a.backup_given, a.backup, std::getenv("VERSION_CONTROL"), &r->options.backup, err))
    return false;
  // This one choice is handed to each map as it is read, so a slot or a name in it would apply to
  // them all; hence the tests for a single map below. A tag and a storage can be shared by several
  // maps.
  import_choice& choice = r->choice;
  if (a.level) {
    int slot = 0;
    if (!parse_one_level({*a.level}, &slot, err)) return false;
    if (a.maps.size() != 1) {
      *err = "-l: names the level of one map; give one MAP, or leave -l out for maps that name their levels";
      return false;
    }
    choice.slot = slot;
  }
  if (a.tag) {
    std::uint32_t tag = 0;
    if (!parse_tag(*a.tag, &tag)) {
      *err = "--tag " + *a.tag + ": not a hexadecimal number of up to 32 bits";
      return false;
    }
    choice.tag = tag;
  }
  if (a.name) {
    const level_name_field name = level_name_from_utf8(*a.name);
    if (name.problem != name_text_refusal::none) {
      *err = "--name \"" + *a.name + "\" " + name_problem_words(name);
      return false;
    }
    if (a.maps.size() != 1) {
      *err = "--name: names the level of one map; give one MAP";
      return false;
    }
    // The optional needs a value before the copy, which writes through it; doing that while it is
    // empty would be undefined behaviour.
    choice.name.emplace();
    std::copy(name.bytes.begin(), name.bytes.end(), choice.name->begin());
  }
  // --compressed excludes --raw on the command line, so at most one of the two is set there; with
  // neither, the storage is as_stored.
  choice.storage = a.raw          ? import_storage::raw
                   : a.compressed ? import_storage::compressed
                                  : import_storage::as_stored;
  r->file = a.file;
  r->maps = a.maps;
  return true;
}

int run_import(const import_args& a) {
  import_request r;
  std::string err;
  if (!choose_import(a, &r, &err)) {
    report(err);
    return 1;
  }
  return report_edit(import_maps_into(r), a.quiet ? said_output::quiet : said_output::shown);
}

// Each map read into its request, none two for one slot; the notes on them
// said as they come.
bool read_maps(const import_request& r, std::vector<map_to_import>* maps, command_result& out) {
  // Sized up front so that entry i belongs to map i of the request. After a failure the later
  // entries are unread, and the caller gives up the whole list.
  maps->resize(r.maps.size());
  std::string err;
  for (std::size_t i = 0; i < r.maps.size(); ++i) {
    std::vector<std::string> notes;
    const bool ok = read_map_to_import(r.maps[i], r.choice, &(*maps)[i], &notes, &err);
    // Said before ok is looked at, so that the notes on a map that fails are heard too.
    for (const std::string& note : notes) report(note);
    if (!ok) {
      out.lines.push_back(err);
      return false;
    }
  }
  // This waits until all maps are read, because without -l a map's slot comes from the map itself.
  if (const std::string conflict = maps_conflict(*maps); !conflict.empty()) {
    out.lines.push_back(conflict);
    return false;
  }
  return true;
}

// Why the plan refuses a map, or empty.
std::string refusal_of(const std::string& file, const std::vector<map_to_import>& maps, const imports_plan& plan) {
  // An index past the last map means that no map is refused; the test has to come before maps is
  // indexed with it.
  if (plan.refused >= maps.size()) return "";
  const map_to_import& m = maps[plan.refused];
  const std::string where = file + ": level " + std::to_string(m.req.slot);
  switch (plan.refusal.refusal) {
    case import_refusal::none: break;
    case import_refusal::empty_slot_without_tag:
      return where + ": slot is empty and the map has no " + prop_rlewtag + " property; give --tag";
    case import_refusal::empty_slot_without_name:
      return where + ": slot is empty and " + m.name_err + "; give --name";
    case import_refusal::map_name_unusable: return m.map + ": " + m.name_err;
    case import_refusal::plane_size:
      return m.map + ": layer " + plane_letter(plan.refusal.plane) + " does not hold 128 × 128 cells";
  }
  return "";
}

// What became of the edit, and of each level's check value.
void say_done(const std::string& file, const std::vector<map_to_import>& maps, const edit_result& done,
              const library_reporter& rep, command_result& out) {
  const std::string where = levels_of(file, maps);
  switch (done.status) {
    // Only a written file goes on to the check value lines below the switch; the other outcomes
    // return from their case.
    case edit_status::written: break;
    case edit_status::unchanged: out.ok = true; return;
    case edit_status::refused: out.lines.push_back(where + ": not changed: " + refusal_words(done)); return;
    case edit_status::failed:
      // The general line is added only when the reporter has not given a reason already, so that
      // one failure is not explained twice.
      if (!rep.said_why_not_changed())
        out.lines.push_back(where + ": not changed: the new file could not be written or put in place");
      return;
  }
  for (const map_to_import& m : maps) {
    const std::string level = file + ": level " + std::to_string(m.req.slot);
    // The fates are indexed by level slot, not by the map's place in the request. A fate other
    // than these two adds no line.
    if (done.check[m.req.slot] == check_value_fate::recomputed)
      out.lines.push_back(level + ": check value recomputed: it was the check value of the old planes");
    else if (done.check[m.req.slot] == check_value_fate::kept)
      out.lines.push_back(level + ": check value kept: it was not the check value of the old planes");
  }
  out.ok = true;
}

}  // namespace

command_result import_maps_into(const import_request& r) {
  command_result out;
  std::vector<map_to_import> maps;
  // Maps come first, so one that cannot be read ends the import before the level file is opened
  // for editing.
  if (!read_maps(r, &maps, out)) return out;
  // The library's reasons (why the file fails its checks, a run that holds
  // it) come before the line that says the file is not changed.
  library_reporter rep(r.file);
  edit_opening opened = open_for_edit(r.file, rep, "writing a level into it");
  if (!opened.file) {
    out.lines.push_back(opened.refusal);
    return out;
  }
  // Planned from the header of the file just opened for editing, so the changes and refusals fit
  // the same file the edit goes to.
  const imports_plan plan = plan_imports(opened.file->header(), maps);
  if (std::string refusal = refusal_of(r.file, maps, plan); !refusal.empty()) {
    out.lines.push_back(std::move(refusal));
    return out;
  }
  // A name of its own, so that nothing else writing beside the file (an
  // export, another import) shares it.
  replace_options options = r.options;
  options.naming = tmp_naming::unique;
  std::vector<edit_said> planned;
  // Worked out before the edit runs, from the file as it was opened, and passed to say_applied
  // with the status afterwards.
  for (const slot_change& c : plan.edit.changes) planned.push_back(said_of_new_planes(*opened.file, c));
  backup_registry backups;
  const edit_result done = apply_level_edit(*opened.file, plan.edit, backups, rep, options);
  say_applied(done.status, r.file, planned, out);
  say_done(r.file, maps, done, rep, out);
  return out;
}

subcommand import_command() {
  return {"import", "Put Tiled maps' layers into their level slots of a level file, in one replacement",
          [](CLI::App& sub) -> command_run {
            // The options store into this object, and the returned function reads it after the
            // set-up has ended, so shared ownership keeps it alive for both.
            auto a = std::make_shared<import_args>();
            sub.add_option("FILE", a->file, "Level file, replaced in place (old file kept as --backup says)")
                ->required();
            sub.add_option("-l,--level", a->level, "Level slot (0-99) of a single MAP (default: its mavorn.slot)");
            sub.add_option("MAP", a->maps, "Tiled maps (.tmj or .tmx), each into the slot its mavorn.slot names")
                ->required();
            CLI::Option* raw = sub.add_flag("--raw", a->raw, "Store the planes raw");
            sub.add_flag("--compressed", a->compressed, "Store the planes compressed")->excludes(raw);
            sub.add_option("--name", a->name, "Level name (up to 24 Latin-1 characters), instead of the map's");
            sub.add_option("--tag", a->tag, "RLEW tag (hex), instead of the level's or the map's");
            add_quiet_flag(sub, &a->quiet);
            CLI::Option* backup = add_backup_option(sub, &a->backup);
            return [a, backup] {
              a->backup_given = backup->count();
              return run_import(*a);
            };
          }};
}

}  // namespace mvlmap
