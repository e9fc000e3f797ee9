/*
 * Merges the levels two level files changed since a common base, and writes the result over our
 * side or into a new output file. The sides are opened, a plan is made from them, and a fault in
 * the plan ends the merge before anything is written. Conflicts do not end it: they are reported
 * and the plan is still applied. With an output file our side is only read, and the plan is
 * applied to a scratch copy beside the output. The resulting status becomes the exit status.
 */
#include "commands/merge.hpp"

#include <CLI/CLI.hpp>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>

#include "commands/commands.hpp"
#include "levels/backup_option.hpp"
#include "support/file_write.hpp"
#include "support/library_reporter.hpp"
#include "support/selection.hpp"

using namespace mavpack;
using namespace fact_words;

namespace mvlmap {

namespace {

// A level file's offsets are 32 bits: no larger file is one.
constexpr std::uint64_t largest_level_file = std::uint64_t{1} << 32;

// Holds the opened files while the merge runs. Once opening succeeds, ours_read is filled if an
// output file was named and ours_locked if not, and `ours` refers to the one in use. Don't copy or
// move the struct after that: the pointer would still refer to the old object. An empty `base`
// means there are no base levels.
struct opened_sides {
  std::optional<level_file> base, theirs, ours_read;
  std::optional<locked_level_file> ours_locked;
  level_file* ours = nullptr;
};

// git gives an empty BASE when both sides added the file: no levels then.
bool empty_file(const std::string& path) {
  // A path that stat fails on counts as not empty, so a missing BASE goes on to open_side and its
  // error. A device such as /dev/null is not a regular file and is not taken for an empty base
  // either.
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0;
}

// The header is looked at only when the opening succeeded; *out is dereferenced for it.
bool open_side(const std::string& path, std::optional<level_file>* out, std::string* err) {
  return open_for_reading(path, out, err) && header_complete(**out, err);
}

bool open_sides(const merge_request& r, library_reporter& rep, opened_sides& s, merge_result& out) {
  std::string err;
  // The chain stops at the first side that fails, so err holds that side's reason. An empty BASE
  // is skipped and leaves s.base unset. OURS is opened here only when an output file is named;
  // otherwise it is opened for editing below, after the other sides have proved readable.
  const bool read = (empty_file(r.base) || open_side(r.base, &s.base, &err)) &&
                    open_side(r.theirs, &s.theirs, &err) &&
                    (r.out.empty() || open_side(r.ours, &s.ours_read, &err));
  if (!read) {
    out.lines.push_back(err + "; nothing merged");
    return false;
  }
  if (!r.out.empty()) {
    s.ours = &*s.ours_read;
    return true;
  }
  edit_opening o = open_for_edit(r.ours, rep, "a merge");
  if (!o.file) {
    out.lines.push_back(o.refusal);
    return false;
  }
  s.ours_locked = std::move(o.file);
  s.ours = &s.ours_locked->reading();
  return true;
}

// Says which file the fault is in and where. It is meant for a plan whose fault is not none;
// trailing data has no slot or plane to name, so it gets a line of its own.
std::string fault_line(const merge_request& r, const merge_plan& p) {
  const std::string& file = p.fault_side == merge_side::base   ? r.base
                            : p.fault_side == merge_side::ours ? r.ours
                                                               : r.theirs;
  if (p.fault == merge_fault::trailing_unreadable)
    return file + ": the trailing data cannot be read" +
           (p.fault_err != 0 ? std::string(": ") + std::strerror(p.fault_err) : std::string()) +
           "; nothing merged";
  return file + ": level " + std::to_string(p.fault_slot) + ", plane " + plane_letter(p.fault_plane) + ": " +
         plane_fault_words(p.problem) + "; nothing merged";
}

// The plan applied to a locked file; false with the line that says why not.
bool apply_plan(locked_level_file& f, const merge_plan& p, replace_options o, const std::string& name,
                library_reporter& rep, merge_result& out) {
  // A temporary name of its own, so that merges running side by side do not share one.
  o.naming = tmp_naming::unique;
  backup_registry backups;
  const edit_result done = p.trailing ? apply_level_edit(f, p.edit, *p.trailing, backups, rep, o)
                                      : apply_level_edit(f, p.edit, backups, rep, o);
  switch (done.status) {
    case edit_status::written:
    // An unchanged file is a success as well: the merge may come out as what OURS already holds.
    case edit_status::unchanged: return true;
    case edit_status::refused: out.lines.push_back(name + ": not merged: " + refusal_words(done)); return false;
    case edit_status::failed:
      if (!rep.said_why_not_changed())
        out.lines.push_back(name + ": not merged: the merged file could not be written or put in place");
      return false;
  }
  return false;
}

// OURS' bytes beside OUT, merged there, then put in OUT's place as a new
// file: OUT holds the whole merged file or does not exist.
bool write_new(const merge_request& r, const merge_plan& p, merge_result& out) {
  // lstat also finds a symbolic link whose target is missing. This test only spares the work early
  // on; install_new has the last word if OUT appears in the meantime.
  struct stat st {};
  if (::lstat(r.out.c_str(), &st) == 0) {
    out.lines.push_back(r.out + ": not written: it exists");
    return false;
  }
  // The copy needs the file's raw bytes, as it must be a complete level file that can itself be
  // opened for editing.
  const small_file ours = read_small_file(r.ours, largest_level_file);
  std::string err;
  if (ours.status != small_file_status::ok) {
    out.lines.push_back(r.ours + ": cannot be read again; nothing merged");
    return false;
  }
  std::unique_ptr<new_file> scratch = write_beside(r.out, ours.bytes.data(), ours.bytes.size(), &err);
  if (!scratch) {
    out.lines.push_back(err);
    return false;
  }
  const std::string scratch_name = scratch->name();
  small_file merged;
  {
    // rep and o live only in this block, so the locked scratch file is let go before its name is
    // unlinked below. The reporter is given OUT's name, as the scratch name would mean nothing to
    // the user.
    library_reporter rep(r.out);
    edit_opening o = open_for_edit(scratch_name, rep, "a merge");
    if (!o.file) out.lines.push_back(o.refusal);
    replace_options none;
    // The file replaced here is only the scratch copy, and a backup of it would be left lying
    // beside OUT. The request's own options are not used on this path.
    none.backup = backup_control::none;
    if (o.file && apply_plan(*o.file, p, none, r.out, rep, out))
      merged = read_small_file(scratch_name, largest_level_file);
  }
  // The edit replaced the scratch file by another: that one is removed here.
  ::unlink(scratch_name.c_str());
  if (merged.status != small_file_status::ok) {
    if (out.lines.empty()) out.lines.push_back(r.out + ": not written: the merged file could not be read back");
    return false;
  }
  std::unique_ptr<new_file> made = write_beside(r.out, merged.bytes.data(), merged.bytes.size(), &err);
  if (!made) {
    out.lines.push_back(err);
    return false;
  }
  if (made->install_new(r.out)) return true;
  write_failed(r.out, made->failure(), &err);
  // EEXIST means that OUT was created after the test at the top, so the same words are used; other
  // failures get the text from write_failed.
  out.lines.push_back(made->failure().err == EEXIST ? r.out + ": not written: it exists" : err);
  return false;
}

}  // namespace

merge_result merge_level_files(const merge_request& r) {
  merge_result out;
  // git hands its merge driver temporary files, so the name from --path is the one a user knows;
  // without it OURS is named.
  const std::string name = r.path.empty() ? r.ours : r.path;
  library_reporter rep(name);
  opened_sides s;
  if (!open_sides(r, rep, s, out)) return out;
  // A null base stands for a base without levels, the case of a file both sides added.
  const merge_plan plan = plan_merge(s.base ? &*s.base : nullptr, *s.ours, *s.theirs);
  if (plan.fault != merge_fault::none) {
    out.lines.push_back(fault_line(r, plan));
    return out;
  }
  for (const slot_conflict& c : plan.conflicts) {
    for (std::string& line : conflict_lines(name, c)) out.lines.push_back(std::move(line));
    if (r.json) out.json_lines.push_back(conflict_json(c));
  }
  if (plan.trailing_conflict) {
    out.lines.push_back(name + ": trailing data changed on both sides; ours kept");
    if (r.json) out.json_lines.push_back(R"({"trailing":"changed on both sides"})");
  }
  // ours_locked holds a file only when no output was named, so this choice must use the same test
  // as open_sides.
  const bool written =
      r.out.empty() ? apply_plan(*s.ours_locked, plan, r.options, name, rep, out) : write_new(r, plan, out);
  // A failed write outranks conflicts: a plan with conflicts that could not be written gives
  // trouble, not conflicts.
  out.status = !written ? merge_status::trouble : plan.clean() ? merge_status::merged : merge_status::conflicts;
  return out;
}

namespace {

struct merge_args {
  merge_request request;
  std::string backup;
};

int run_merge(merge_args& a, std::size_t backup_given) {
  std::string err;
  // No backup is kept unless --backup is given. Without the option edit_options_from is not called
  // at all, so nothing else can turn backups on here.
  a.request.options.backup = backup_control::none;
  if (backup_given != 0 && !edit_options_from(backup_given, a.backup, &a.request.options, &err)) {
    report(err);
    return static_cast<int>(merge_status::trouble);
  }
  const merge_result r = merge_level_files(a.request);
  for (const std::string& line : r.lines) report(line);
  for (const std::string& line : r.json_lines) std::printf("%s\n", line.c_str());
  // printf may only fill a buffer, so a full disk or a closed pipe can first show at this flush.
  // Such a failure replaces the merge's own status.
  if (std::fflush(stdout) != 0) {
    report("standard output: write error");
    return static_cast<int>(merge_status::trouble);
  }
  // The enumerators' numbers go straight to the caller, so renumbering them would change what git
  // is told.
  return static_cast<int>(r.status);
}

}  // namespace

subcommand merge_command() {
  return {"merge",
          "Merge the levels two sides changed since their base, as git's merge driver; exit status 0 merged, 1 "
          "conflicts, 2 trouble",
          [](CLI::App& sub) -> command_run {
            auto a = std::make_shared<merge_args>();
            sub.add_option("BASE", a->request.base, "Level file, the common base (empty: no levels)")->required();
            sub.add_option("OURS", a->request.ours, "Level file, our side: the merged file is written over it")
                ->required();
            sub.add_option("THEIRS", a->request.theirs, "Level file, their side")->required();
            sub.add_option("-o,--output", a->request.out, "Write the merged file here instead (a new file)");
            sub.add_option("--path", a->request.path, "The file's name in the messages (git's %P)");
            sub.add_flag("--json", a->request.json, "One JSON line a conflicting slot on standard output");
            CLI::Option* backup = add_backup_option(sub, &a->backup);
            sub.footer(
                "A slot or cell one side changed takes that side; what both changed otherwise is a conflict, "
                "which keeps OURS' level. Exit status: 0 merged, 1 conflicts (the rest merged and written), 2 "
                "trouble (nothing written). As git's driver: mvlmap merge --path %P %O %A %B");
            // The count is read when the command runs, since it is not known yet while the options
            // are being set up.
            return [a, backup] { return run_merge(*a, backup->count()); };
          },
          2};
}

}  // namespace mvlmap
