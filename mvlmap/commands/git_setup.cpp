// mvlmap git-setup: git config through git itself (an argument vector, no
// shell), and the .gitattributes lines through the writer of new files.
#include "commands/git_setup.hpp"

#include <unistd.h>

#include <CLI/CLI.hpp>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sstream>

#include "commands/commands.hpp"
#include "mavpack/files.hpp"
#include "support/file_write.hpp"
#include "support/run_program.hpp"

using namespace mavpack;

namespace mvlmap {

namespace {

// 16 * 2^20 = 16777216 bytes. The message in read_attributes spells the limit out as 16 MiB, so
// change both together.
constexpr std::uint64_t attributes_limit = std::uint64_t{16} << 20;

// An empty line adds nothing to lines, so done(true, "") is a success with nothing to report.
git_setup_result done(bool ok, std::string line) {
  git_setup_result out;
  out.ok = ok;
  if (!line.empty()) out.lines.push_back(std::move(line));
  return out;
}

// The argument vector as one line for error messages, each word quoted where a shell would need
// it. The program itself is started from the vector, never from this text.
std::string run_words(const std::vector<std::string>& argv) {
  std::string words;
  for (const std::string& a : argv) words += (words.empty() ? "" : " ") + shell_word(a);
  return words;
}

// Runs git with args; false with *err when it cannot run or fails.
bool git(const std::vector<std::string>& args, std::string* out, std::string* err) {
  // Arguments stay separate strings, so blanks or quotes in a value need no escaping here. The
  // output is handed over only on success, and a null out drops it.
  std::vector<std::string> argv{"git"};
  argv.insert(argv.end(), args.begin(), args.end());
  const program_run run = run_program(argv);
  if (!run.started) {
    *err = "cannot run git: " + std::string(std::strerror(run.err));
    return false;
  }
  if (run.status != 0) {
    *err =
        run_words(argv) + ": failed" + (run.status > 0 ? " with exit status " + std::to_string(run.status) : "");
    return false;
  }
  if (out) *out = run.out;
  return true;
}

// Splits at any run of white space, so tabs, repeated blanks or a trailing carriage return make no
// difference when lines are compared. A blank line gives no fields and so matches no wanted line.
std::vector<std::string> fields_of(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> fields;
  for (std::string f; in >> f;) fields.push_back(f);
  return fields;
}

// The attribute lines `text` lacks, a line matching when its fields do.
std::vector<std::string> missing_lines(const std::string& text) {
  // Fields are compared in order and in full: "*.mvl   diff=mavorn merge=mavorn" counts as
  // present, while a line with the two attributes swapped or a third one added does not.
  std::vector<std::vector<std::string>> have;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) have.push_back(fields_of(line));
  std::vector<std::string> missing;
  for (const std::string& line : git_attribute_lines()) {
    const std::vector<std::string> want = fields_of(line);
    bool found = false;
    for (const auto& h : have) found = found || h == want;
    if (!found) missing.push_back(line);
  }
  return missing;
}

bool read_attributes(const std::string& path, std::string* text, std::string* err) {
  const small_file f = read_small_file(path, attributes_limit);
  switch (f.status) {
    case small_file_status::ok: *text = f.bytes; return true;
    case small_file_status::not_regular: *err = path + ": not a regular file"; return false;
    case small_file_status::too_large: *err = path + ": larger than 16 MiB"; return false;
    case small_file_status::failed:
      // A file that does not exist is a success with empty text, so missing_lines then returns the
      // full set and add_attributes creates the file.
      if (f.failure.err == ENOENT) {
        text->clear();  // no file yet: no lines
        return true;
      }
      *err = path + ": cannot read (" + f.failure.call + "): " + std::strerror(f.failure.err);
      return false;
  }
  return false;
}

std::string attribute_text(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& l : lines) text += l + "\n";
  return text;
}

// The attribute lines into top's .gitattributes, other lines kept.
bool add_attributes(const std::string& path, const std::string& text, const std::vector<std::string>& missing,
                    std::string* err) {
  std::string whole = text;
  // Without this, a last line that lacks its newline would run into the first added one, as in
  // "*.png binary*.MVL diff=mavorn merge=mavorn".
  if (!whole.empty() && whole.back() != '\n') whole += '\n';
  whole += attribute_text(missing);
  // A null pointer means the new content could not be written, and put_in_place is then not tried;
  // err comes from whichever step failed.
  std::unique_ptr<new_file> f = write_beside(path, whole.data(), whole.size(), err);
  return f && put_in_place(*f, path, err);
}

// Sets the keys one git call at a time and stops at the first failure. Keys set before that stay
// set; running the command again sets them anew.
git_setup_result configure(const git_setup_request& r) {
  std::string err;
  for (const auto& [key, value] : git_settings(r.program)) {
    std::vector<std::string> args{"config"};
    if (r.global) args.push_back("--global");
    args.insert(args.end(), {key, value});
    if (!git(args, nullptr, &err)) return done(false, err);
  }
  return done(true, std::string("set diff.mavorn.textconv, diff.mavorn.cachetextconv, merge.mavorn.name and "
                                "merge.mavorn.driver in the ") +
                        (r.global ? "user's" : "repository's") + " git configuration");
}

// Takes the same git_settings as configure, so the printed commands and the real run agree. A
// value that already holds quotes is quoted once more for the user's shell: '/usr/bin/mvlmap'
// textconv is printed as ''\''/usr/bin/mvlmap'\'' textconv'.
std::string printed_commands(const git_setup_request& r) {
  std::string text;
  for (const auto& [key, value] : git_settings(r.program))
    text += std::string("git config ") + (r.global ? "--global " : "") + key + " " + shell_word(value) + "\n";
  return text;
}

}  // namespace

// Git passes the textconv and driver values to a shell, so the program's path is put in single
// quotes whatever it contains: /opt/it's/mvlmap becomes '/opt/it'\''s/mvlmap'.
std::vector<std::pair<std::string, std::string>> git_settings(const std::string& program) {
  const std::string self = "'" + [&] {
    std::string q;
    for (char c : program) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q;
  }() + "'";
  // Git replaces the placeholders itself: %P is the path in the repository, %O the ancestor's
  // version, %A ours, %B theirs. The name after "merge." and "diff." must match the one in
  // git_attribute_lines, or git will not connect the files with these settings.
  return {{"diff.mavorn.textconv", self + " textconv"},
          {"diff.mavorn.cachetextconv", "true"},
          {"merge.mavorn.name", "MAVORN level files, merged slot by slot and cell by cell by mvlmap"},
          {"merge.mavorn.driver", self + " merge --path %P %O %A %B"}};
}

// Both cases of each extension are listed because attribute patterns can be case-sensitive; that
// makes six lines.
std::vector<std::string> git_attribute_lines() {
  std::vector<std::string> lines;
  for (const char* ext : {"MVL", "MVC", "MVR", "mvl", "mvc", "mvr"})
    lines.push_back(std::string("*.") + ext + " diff=mavorn merge=mavorn");
  return lines;
}

// Text made only of the listed characters stays as it is. The empty string becomes '' so that it
// still counts as an argument, and a single quote closes the quoting, is escaped and opens it
// again: it's gives 'it'\''s'.
std::string shell_word(const std::string& text) {
  const bool plain = !text.empty() && text.find_first_not_of(
                                          "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                          "0123456789_./=%:,+-@") == std::string::npos;
  if (plain) return text;
  std::string q = "'";
  for (char c : text) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

git_setup_result git_setup(const git_setup_request& r) {
  // The global case never asks for a repository, so it works outside one. It cannot know which
  // .gitattributes is meant, and therefore prints the attribute lines instead of writing them.
  if (r.global) {
    git_setup_result out = r.print ? done(true, "") : configure(r);
    if (r.print) out.printed = printed_commands(r) + "# add to a repository's .gitattributes:\n";
    if (out.ok) out.printed += attribute_text(git_attribute_lines());
    if (out.ok && !r.print)
      out.lines.push_back("add the lines on standard output to a repository's .gitattributes");
    return out;
  }
  std::string top, err, text;
  if (!git({"rev-parse", "--show-toplevel"}, &top, &err))
    return done(false, "not in a git repository (git rev-parse --show-toplevel failed); --global needs none");
  while (!top.empty() && top.back() == '\n') top.pop_back();
  const std::string path = top + "/.gitattributes";
  // Read before configure runs, so an unreadable .gitattributes ends the command while the git
  // configuration is still untouched.
  if (!read_attributes(path, &text, &err)) return done(false, err);
  const std::vector<std::string> missing = missing_lines(text);
  if (r.print) {
    git_setup_result out = done(true, "");
    out.printed = printed_commands(r) + "# " + path +
                  (missing.empty() ? " has every line already\n" : " gets these lines:\n") +
                  attribute_text(missing);
    return out;
  }
  // Configuration comes first, the attributes file second. If the second step fails, ok turns
  // false but the settings remain, and the outcome carries the lines of both steps.
  git_setup_result out = configure(r);
  if (!out.ok) return out;
  if (missing.empty()) {
    out.lines.push_back(path + ": has the attribute lines already");
  } else if (!add_attributes(path, text, missing, &err)) {
    out.ok = false;
    out.lines.push_back(err);
  } else {
    out.lines.push_back(path + ": added " + std::to_string(missing.size()) + " attribute lines");
  }
  return out;
}

namespace {

int run_git_setup(git_setup_request r) {
  // readlink adds no terminator and cuts a long path without an error, so a result that fills all
  // 4096 bytes is refused as possibly cut; 4095 is the longest accepted.
  std::string self(4096, '\0');
  const ssize_t n = readlink("/proc/self/exe", self.data(), self.size());
  if (n <= 0 || static_cast<std::size_t>(n) >= self.size()) {
    report("/proc/self/exe: cannot read the path of this mvlmap: " + std::string(std::strerror(errno)));
    return 1;
  }
  // The resolved path of the running program goes into the git settings, so git finds it without a
  // PATH lookup; after the program moves, the command must be run again.
  r.program = self.substr(0, static_cast<std::size_t>(n));
  const git_setup_result out = git_setup(r);
  if (!out.printed.empty()) {
    std::fwrite(out.printed.data(), 1, out.printed.size(), stdout);
    if (std::fflush(stdout) != 0) return 1;
  }
  return report_result(out);
}

}  // namespace

subcommand git_setup_command() {
  return {"git-setup",
          "Make git diff level files as text (textconv) and merge them (mvlmap merge) in this repository",
          [](CLI::App& sub) -> command_run {
            // Shared with the returned function, which outlives this setup. run_git_setup takes a
            // copy, so the program path it fills in does not reach this object.
            auto a = std::make_shared<git_setup_request>();
            sub.add_flag("--global", a->global,
                         "Set the keys in the user's git configuration; print the .gitattributes lines to add");
            sub.add_flag("--print", a->print, "Print what it would do; change nothing");
            return [a] { return run_git_setup(*a); };
          }};
}

}  // namespace mvlmap
