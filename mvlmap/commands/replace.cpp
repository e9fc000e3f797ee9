#include "commands/replace.hpp"

#include <CLI/CLI.hpp>
#include <sys/stat.h>

#include <charconv>
#include <cstdio>
#include <memory>
#include <optional>
#include <string_view>

#include "commands/commands.hpp"
#include "commands/word_blocks.hpp"
#include "levels/backup_option.hpp"
#include "levels/level_said.hpp"
#include "mavpack/level_edit.hpp"
#include "support/library_reporter.hpp"
#include "support/selection.hpp"

using namespace mavpack;
using namespace fact_words;

namespace mvlmap {

namespace {

// The words the pairs change, to count the cells that hold one.
class changing_words {
 public:
  explicit changing_words(const word_pairs& pairs) : set_(changing(pairs)) {}

  std::size_t cells(const std::vector<std::uint16_t>& plane) const {
    const std::uint16_t* w = plane.data();
    std::size_t n = 0;
    set_.for_each_block(w, [&](std::uint32_t at) {
      for (std::uint32_t i = at; i < at + word_set::block; ++i) n += set_.holds(w[i]);
    });
    return n;
  }

 private:
  static std::vector<std::uint16_t> changing(const word_pairs& pairs) {
    std::vector<std::uint16_t> from;
    for (const auto& [f, t] : pairs)
      if (f != t) from.push_back(f);
    return from;
  }
  word_set set_;
};

std::string level_at(const std::string& file, int slot) {
  char two[8];
  std::snprintf(two, sizeof two, "%02d", slot);
  return file + ": level " + two;
}

// The chosen slots, or every used level; false with the line for a chosen
// slot that is empty or a file without levels.
bool slots_of(const locked_level_file& f, const std::vector<int>& chosen, std::vector<int>* slots,
              command_result& out) {
  if (chosen.empty()) {
    *slots = f.reading().used_levels();
    if (slots->empty()) out.lines.push_back(f.path() + ": not changed: it holds no level");
    return !slots->empty();
  }
  for (int slot : chosen) {
    if (!level_used(f.header().levels[slot])) {
      out.lines.push_back(level_at(f.path(), slot) + ": slot is empty; nothing changed");
      return false;
    }
  }
  *slots = chosen;
  return true;
}

// How many cells of the level's plane the words change; false with the line
// for a plane of the level that cannot be read. The edit reads and replaces
// the plane again as it writes the level, so that no level is held here.
bool cells_changed(locked_level_file& f, int slot, int plane, const changing_words& words, std::size_t* cells,
                   command_result& out) {
  for (int p = 0; p < num_planes; ++p) {
    const std::optional<plane_data> read = read_level_plane(f.reading(), slot, p);
    if (read->ok) {
      if (p == plane) *cells = words.cells(read->words);
      continue;
    }
    out.lines.push_back(level_at(f.path(), slot) + ", plane " + plane_letter(p) + ": " +
                        plane_fault_words(*read, f.header().levels[slot]) + "; nothing changed");
    return false;
  }
  return true;
}

// The edit written, and what it did into out.said; false with the line
// that says why not.
bool write_changes(locked_level_file& f, const level_edit& e, const replace_options& options,
                   library_reporter& rep, const std::vector<edit_said>& said, command_result& out) {
  replace_options o = options;
  // A name of its own, so that nothing else writing beside the file shares it.
  o.naming = tmp_naming::unique;
  backup_registry backups;
  const edit_result done = apply_level_edit(f, e, backups, rep, o);
  say_applied(done.status, f.path(), said, out);
  switch (done.status) {
    case edit_status::written:
    case edit_status::unchanged: return true;
    case edit_status::refused: out.lines.push_back(f.path() + ": not changed: " + refusal_words(done)); break;
    case edit_status::failed:
      if (!rep.said_why_not_changed())
        out.lines.push_back(f.path() + ": not changed: the new file could not be written or put in place");
      break;
  }
  return false;
}

// A level of which `cells` cells of plane `plane` change.
edit_said said_of_cells(const std::string& file, int slot, int plane, std::size_t cells) {
  edit_said s;
  s.kind = cells == 0 ? said_kind::unchanged : said_kind::changed;
  s.file = file;
  s.slot = slot;
  s.planes[plane].cells = cells;
  return s;
}

// One file's edit, complete or not at all. A dry run says what a real one
// would, and that it wrote nothing.
bool replace_in_file(const std::string& path, const replace_request& r, const changing_words& words,
                     replace_result& out) {
  library_reporter rep(path);
  edit_opening opened = open_for_edit(path, rep, "replacing words in it");
  if (!opened.file) {
    out.lines.push_back(opened.refusal);
    return false;
  }
  locked_level_file& f = *opened.file;
  std::vector<int> slots;
  if (!slots_of(f, r.slots, &slots, out)) return false;
  level_edit e;
  std::vector<edit_said> said;
  for (int slot : slots) {
    std::size_t n = 0;
    if (!cells_changed(f, slot, r.plane, words, &n, out)) return false;
    // Each level -l names is said; of every used level, those that change.
    if (n == 0 && r.slots.empty()) continue;
    said.push_back(said_of_cells(path, slot, r.plane, n));
    if (n > 0) e.changes.push_back({slot, replace_plane_words{r.plane, r.pairs}});
  }
  if (e.changes.empty()) {
    say_applied(edit_status::unchanged, path, said, out);
    return true;
  }
  if (!r.dry_run) return write_changes(f, e, r.options, rep, said, out);
  out.said.insert(out.said.end(), said.begin(), said.end());
  out.said.push_back(file_said(said_kind::file_dry_run, path));
  return true;
}

}  // namespace

bool parse_word_pairs(const std::string& arg, word_pairs* out, std::string* err) {
  word_pairs pairs;
  std::vector<bool> seen(0x10000, false);
  std::string_view s = arg;
  for (;;) {
    const std::size_t comma = s.find(',');
    const std::string_view item = s.substr(0, comma);
    const std::size_t eq = item.find('=');
    std::uint16_t from = 0, to = 0;
    if (eq == std::string_view::npos || !parse_word(item.substr(0, eq), &from) ||
        !parse_word(item.substr(eq + 1), &to)) {
      *err = "\"" + std::string(item) + "\": not OLD=NEW, two words of 0 to 65535 (0x hex or decimal)";
      return false;
    }
    if (seen[from]) {
      *err = "\"" + std::string(item) + "\": the word " + std::string(item.substr(0, eq)) +
             " is given a new one twice";
      return false;
    }
    seen[from] = true;
    pairs.emplace_back(from, to);
    if (comma == std::string_view::npos) break;
    s.remove_prefix(comma + 1);
  }
  *out = std::move(pairs);
  return true;
}

replace_result replace_words(const replace_request& r) {
  replace_result out;
  const changing_words words(r.pairs);
  out.ok = true;
  for (const std::string& path : r.files)
    if (!replace_in_file(path, r, words, out)) out.ok = false;
  return out;
}

namespace {

struct replace_args {
  std::vector<std::string> files;  // and the pairs, last
  std::vector<std::string> levels;
  std::string plane;
  bool dry_run = false;
  bool quiet = false;
  std::size_t backup_given = 0;
  std::string backup;
};

// Two names of one file would be two edits of it, a swap undone by the second.
bool files_distinct(const std::vector<std::string>& files, std::string* err) {
  std::vector<std::pair<dev_t, ino_t>> ids(files.size());
  for (std::size_t i = 0; i < files.size(); ++i) {
    struct stat st {};
    if (::stat(files[i].c_str(), &st) != 0) continue;
    ids[i] = {st.st_dev, st.st_ino};
    for (std::size_t j = 0; j < i; ++j) {
      if (ids[j] != ids[i] || ids[i].second == 0) continue;
      *err = files[j] + " and " + files[i] + " are one file; give it once";
      return false;
    }
  }
  return true;
}

int run_replace(const replace_args& a) {
  if (a.files.size() < 2) {
    report("give the level files, then OLD=NEW[,OLD=NEW...]");
    return 1;
  }
  replace_request r;
  r.files.assign(a.files.begin(), a.files.end() - 1);
  r.dry_run = a.dry_run;
  std::string err;
  if (!parse_levels(a.levels, &r.slots, &err) || !parse_one_plane(a.plane, &r.plane, &err) ||
      !parse_word_pairs(a.files.back(), &r.pairs, &err) ||
      !edit_options_from(a.backup_given, a.backup, &r.options, &err) || !files_distinct(r.files, &err)) {
    report(err);
    return 1;
  }
  return report_edit(replace_words(r), a.quiet ? said_output::quiet : said_output::shown);
}

}  // namespace

subcommand replace_command() {
  return {"replace", "Replace words of one plane in levels of level files, each file in one replacement",
          [](CLI::App& sub) -> command_run {
            auto a = std::make_shared<replace_args>();
            // The pairs come last: CLI11 gives a list of files every positional.
            sub.add_option("FILE", a->files,
                           "Level files, each replaced in place (old file kept as --backup says), then "
                           "OLD=NEW[,OLD=NEW...]: words (0x hex or decimal), all at once")
                ->required();
            sub.add_option("-l,--level", a->levels,
                           "Slots to edit: 3, 0-9; repeatable (default: every used level)");
            sub.add_option("--plane", a->plane, "The plane whose words are replaced: W, S or I")->required();
            sub.add_flag("--dry-run", a->dry_run, "Say what would change, write nothing");
            add_quiet_flag(sub, &a->quiet);
            CLI::Option* backup = add_backup_option(sub, &a->backup);
            return [a, backup] {
              a->backup_given = backup->count();
              return run_replace(*a);
            };
          }};
}

}  // namespace mvlmap
