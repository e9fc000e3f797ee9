// mvlmap merge as the real git's merge driver, in scratch repositories with
// a home of their own and no system configuration: branches that changed
// different things merge without a conflict, and the file holds both sides'
// work; one cell changed otherwise stops the merge with a conflict; a driver
// that cannot read a file leaves git's conflict and the file as it was.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

#include "merge_fixture.hpp"
#include "run_tool.hpp"

namespace {

using edit_fn = std::function<void(fixture&)>;

class repository {
 public:
  repository() {
    git({"init", "-q", "-b", "main"});
    git({"config", "user.name", "Level Maker"});
    git({"config", "user.email", "maker@example.invalid"});
    git({"config", "merge.mavorn.name", "MAVORN level files"});
    git({"config", "merge.mavorn.driver", std::string("'") + MVLMAP_BIN + "' merge --path %P %O %A %B"});
    write_file(file(".gitattributes"), bytes_of("*.MVL merge=mavorn\n"));
  }
  std::string file(const std::string& name) const { return dir_.file(name); }
  run_result git(const std::vector<std::string>& args) const {
    return run_tool("git", args, dir_.path(), output_to::pipe,
                    {"HOME=" + dir_.path(), "GIT_CONFIG_NOSYSTEM=1", "GIT_TERMINAL_PROMPT=0"});
  }
  void commit(const fixture& f, const std::string& message) const {
    write_file(file("E1.MVL"), build_file(f));
    EXPECT_EQ(git({"add", "E1.MVL", ".gitattributes"}).status, 0);
    const run_result r = git({"commit", "-q", "-m", message});
    EXPECT_EQ(r.status, 0) << r.err;
  }
  // BASE on main, THEIRS on a branch, OURS on main; then main merges the branch.
  run_result merge(const fixture& ours, const fixture& theirs) const {
    commit(merge_base(), "base");
    EXPECT_EQ(git({"checkout", "-q", "-b", "theirs"}).status, 0);
    commit(theirs, "theirs");
    EXPECT_EQ(git({"checkout", "-q", "main"}).status, 0);
    commit(ours, "ours");
    return git({"merge", "--no-edit", "theirs"});
  }

 private:
  scratch_dir dir_;
};

bool have_git() {
  scratch_dir dir;
  return run_tool("git", {"--version"}, dir.path()).status == 0;
}

#define NEED_GIT()                                                            \
  do {                                                                        \
    if (!have_git()) {                                                        \
      if (std::getenv("CI") != nullptr) FAIL() << "git is missing";           \
      GTEST_SKIP() << "git is missing (scripts/install-deps.sh installs it)"; \
    }                                                                         \
  } while (false)

struct clean_case {
  const char* what;
  edit_fn ours, theirs;
};

const clean_case clean_cases[] = {
    {"different levels", [](fixture& f) { set_cell(f, 0, 0, 1, 1, 77); },
     [](fixture& f) { set_cell(f, 4, 2, 100, 90, 88); }},
    {"different cells of one level", [](fixture& f) { set_cell(f, 1, 0, 1, 1, 77); },
     [](fixture& f) { set_cell(f, 1, 1, 100, 90, 88); }},
    {"the name and the cells", [](fixture& f) { level_at(f, 1).name = "Renamed"; },
     [](fixture& f) {
       set_cell(f, 1, 0, 5, 5, 3);
       set_cell(f, 1, 2, 6, 6, 4);
     }},
};

TEST(GitMerge, BranchesThatChangedDifferentThingsMergeWithBothSidesWork) {
  NEED_GIT();
  for (const clean_case& c : clean_cases) {
    repository repo;
    fixture ours = merge_base(), theirs = merge_base(), want = merge_base();
    c.ours(ours);
    c.theirs(theirs);
    c.ours(want);
    c.theirs(want);
    const run_result r = repo.merge(ours, theirs);
    EXPECT_EQ(r.status, 0) << c.what << ": " << r.out << r.err;
    expect_holds(repo.file("E1.MVL"), want, c.what);
    EXPECT_EQ(repo.git({"status", "--porcelain"}).out, "") << c.what;
    // Committed as merged: the merge commit has both parents.
    EXPECT_EQ(repo.git({"rev-list", "--count", "--merges", "HEAD"}).out, "1\n") << c.what;
  }
}

TEST(GitMerge, OneCellChangedOtherwiseStopsWithAConflict) {
  NEED_GIT();
  repository repo;
  fixture ours = merge_base(), theirs = merge_base();
  set_cell(ours, 1, 0, 7, 8, 1000);
  set_cell(theirs, 1, 0, 7, 8, 2000);
  set_cell(theirs, 4, 1, 0, 0, 3000);
  const run_result r = repo.merge(ours, theirs);
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.out.find("CONFLICT"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("E1.MVL: level 1, plane W: 1 cell changed on both sides: 7,8"), std::string::npos) << r.err;
  EXPECT_EQ(repo.git({"status", "--porcelain"}).out, "UU E1.MVL\n");
  fixture want = ours;
  set_cell(want, 4, 1, 0, 0, 3000);
  expect_holds(repo.file("E1.MVL"), want, "conflict");
}

TEST(GitMerge, ADriverThatCannotReadAFileLeavesTheConflictAndTheFile) {
  NEED_GIT();
  repository repo;
  fixture ours = merge_base(), theirs = merge_base();
  set_cell(ours, 0, 0, 0, 0, 1);
  set_cell(theirs, 1, 0, 0, 0, 2);
  level_at(theirs, 4).planes[2] = bytes(100, 0);  // does not expand to a plane
  const run_result r = repo.merge(ours, theirs);
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.err.find("level 4, plane I: "), std::string::npos) << r.err;
  EXPECT_EQ(repo.git({"status", "--porcelain"}).out, "UU E1.MVL\n");
  EXPECT_EQ(read_file(repo.file("E1.MVL")), build_file(ours));
}

}  // namespace
