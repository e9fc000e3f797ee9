// The files mvlmap makes (pictures, maps and their tileset pictures): no
// link planted at a temporary name is followed, parallel runs into one
// folder all succeed, and a failed call or a fatal signal leaves no
// temporary file and no half of a map and its picture.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <thread>

#include "app.hpp"
#include "import_fixture.hpp"
#include "pictures/png_image.hpp"
#include "run_tool.hpp"
#include "signals_internal.hpp"
#include "stream.hpp"

using namespace mavpack;
using namespace mvlmap;

namespace {

using levelgen::plane_kind;

std::vector<std::string> sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

bool is_link(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

bool is_png(const std::string& path) {
  image img;
  std::string err;
  return read_png(path, &img, &err);
}

const std::vector<std::string> render_args = {"render", "E1.MVL", "-l", "2", "-o", "out"};
const std::vector<std::string> export_args = {"export", "E1.MVL", "-l", "2", "-o", "out/E1-02.tmj"};

class Writers : public ::testing::Test {
 protected:
  void SetUp() override {
    write_file(dir_.file("E1.MVL"), build_file(round_trip_fixture(plane_kind::map, 0xABCD, true)));
    ASSERT_EQ(mkdir(dir_.file("out").c_str(), 0755), 0);
  }
  std::string out(const std::string& name) const { return dir_.file("out/" + name); }
  scratch_dir dir_;
};

// The names the old writers used, each a link to a file of the user's.
TEST_F(Writers, ALinkPlantedAtAnOldTemporaryNameIsNotFollowed) {
  write_file(dir_.file("victim"), bytes_of("the runner's own file"));
  for (const char* planted : {"E1-02.png.tmp", "E1-02.tmj.tmp", "E1-02-tiles.png.tmp"})
    ASSERT_EQ(symlink(dir_.file("victim").c_str(), out(planted).c_str()), 0);
  for (const auto& args : {render_args, export_args}) {
    SCOPED_TRACE(args[0]);
    const run_result r = run_mvlmap(args, dir_.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, args[0] == "render" ? "mvlmap: E1.MVL: 1 picture, out/E1-02.png\n" : "");
  }
  EXPECT_EQ(read_text(dir_.file("victim")), "the runner's own file");
  for (const char* planted : {"E1-02.png.tmp", "E1-02.tmj.tmp", "E1-02-tiles.png.tmp"})
    EXPECT_TRUE(is_link(out(planted))) << planted;
  EXPECT_EQ(list_dir(dir_.file("out")), sorted({"E1-02-tiles.png", "E1-02-tiles.png.tmp", "E1-02.png",
                                                "E1-02.png.tmp", "E1-02.tmj", "E1-02.tmj.tmp"}));
  EXPECT_TRUE(is_png(out("E1-02.png")));
  EXPECT_TRUE(is_png(out("E1-02-tiles.png")));
  EXPECT_FALSE(is_link(out("E1-02.png")));
}

TEST_F(Writers, ParallelRunsIntoOneFolderAllSucceed) {
  constexpr int runs = 16;
  run_result results[runs];
  std::vector<std::thread> threads;
  for (int i = 0; i < runs; ++i)
    threads.emplace_back([&, i] {
      // Half of them render the same levels, half export the same map.
      results[i] = i % 2 == 0 ? run_mvlmap({"render", "E1.MVL", "-o", "out"}, dir_.path())
                              : run_mvlmap(export_args, dir_.path());
    });
  for (std::thread& t : threads) t.join();
  for (int i = 0; i < runs; ++i) {
    EXPECT_EQ(results[i].status, 0) << "run " << i << ": " << results[i].err;
    EXPECT_EQ(results[i].err, i % 2 == 0 ? "mvlmap: E1.MVL: 3 pictures in out/\n" : "") << "run " << i;
  }
  EXPECT_EQ(list_dir(dir_.file("out")),
            sorted({"E1-00.png", "E1-02.png", "E1-04.png", "E1-02.tmj", "E1-02-tiles.png"}));
  for (const char* png : {"E1-00.png", "E1-02.png", "E1-04.png", "E1-02-tiles.png"})
    EXPECT_TRUE(is_png(out(png))) << png;
  EXPECT_NO_THROW((void)load_json(out("E1-02.tmj")));
}

// mvlmap in this process, with one call failing, both outputs captured.
std::map<io_op, int> calls;  // of the last run
std::string watched_dir;
std::set<std::string> temporary_names;  // in the output folder while a run syncs

struct outcome {
  int status = -1;
  std::string err;
};

// Relative names, as a user gives them: it runs in dir; stderr captured.
outcome run_here(const std::string& dir, std::vector<std::string> args, std::vector<planned_fault> faults) {
  here_options how;
  how.capture = dir + "/stderr";
  how.stdout_too = false;
  how.cwd = dir;
  how.watch = [](io_op op) {
    if (op == io_op::fsync && !watched_dir.empty())
      for (const std::string& name : list_dir(watched_dir))
        if (name.find(".tmp") != std::string::npos) temporary_names.insert(name);
  };
  here_run r = run_mvlmap_here(std::move(args), std::move(faults), how);
  calls = r.calls;
  return {r.status, r.out};
}

TEST_F(Writers, EachRunUsesTemporaryNamesOfItsOwn) {
  watched_dir = dir_.file("out");
  temporary_names.clear();
  ASSERT_EQ(run_here(dir_.path(), render_args, {}).status, 0);
  const std::set<std::string> first = temporary_names;
  temporary_names.clear();
  ASSERT_EQ(run_here(dir_.path(), render_args, {}).status, 0);
  watched_dir.clear();
  // The picture was synced under a name beside it, not under a fixed one.
  ASSERT_EQ(first.size(), 1u);
  ASSERT_EQ(temporary_names.size(), 1u);
  EXPECT_NE(*first.begin(), *temporary_names.begin());
  EXPECT_EQ(first.begin()->rfind(".E1-02.png." + std::to_string(getpid()) + ".", 0), 0u) << *first.begin();
  EXPECT_EQ(first.count("E1-02.png.tmp"), 0u);
}

// An import writes its new level file under a name of its own too, so a
// file at mavpack's temporary name is someone else's and stays.
TEST_F(Writers, AnImportLeavesMavpacksTemporaryNameAlone) {
  ASSERT_EQ(run_here(dir_.path(), {"export", "E1.MVL", "-l", "2"}, {}).status, 0);
  const std::string pid_form = dir_.file(tmp_leaf());
  write_file(pid_form, bytes_of("another writer's file"));
  watched_dir = dir_.path();
  temporary_names.clear();
  const outcome o = run_here(dir_.path(), {"import", "E1.MVL", "-l", "2", "E1-02.tmj", "--raw"}, {});
  watched_dir.clear();
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(read_text(pid_form), "another writer's file");
  ASSERT_EQ(temporary_names.size(), 1u);
  EXPECT_EQ(temporary_names.begin()->rfind(".E1.MVL." + std::to_string(getpid()) + ".", 0), 0u)
      << *temporary_names.begin();
  EXPECT_TRUE(file_exists(dir_.file("E1.bak")));
}

struct sweep_case {
  const char* what;
  std::vector<std::string> args;
  std::vector<std::string> outputs;  // in out/, all there or none
};

// Calls only the writing of the new files makes: a failure of one of them
// must be told as a failure to write that file, with the system's reason.
bool writing_only(io_op op) {
  return op == io_op::write || op == io_op::fsync || op == io_op::fchmod || op == io_op::rename;
}

TEST_F(Writers, EveryCallFailingInTurnLeavesNoTemporaryAndNoHalfPair) {
  const sweep_case cases[] = {
      {"render", render_args, {"E1-02.png"}},
      {"export", export_args, {"E1-02-tiles.png", "E1-02.tmj"}},
  };
  for (const sweep_case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(run_here(dir_.path(), c.args, {}).status, 0);
    const std::map<io_op, int> clean = calls;
    for (io_op op : {io_op::open, io_op::write, io_op::fchmod, io_op::fsync, io_op::close, io_op::rename})
      EXPECT_GT(clean.count(op), 0u) << io_op_name(op);
    int failures = 0;
    for (const planned_fault& fault : each_call(clean)) {
      const io_op op = *fault.op;
      SCOPED_TRACE(describe(fault));
      for (const std::string& name : list_dir(dir_.file("out"))) ::unlink(out(name).c_str());
      const outcome o = run_here(dir_.path(), c.args, {fault});
      const std::vector<std::string> left = list_dir(dir_.file("out"));
      if (o.status == 0) {
        EXPECT_EQ(left, sorted(c.outputs)) << o.err;
        continue;
      }
      ++failures;
      // A failed render may still have drawn the level hatched; a failed
      // export leaves neither half of its pair.
      if (!left.empty()) {
        EXPECT_EQ(std::string(c.what), "render") << o.err;
        EXPECT_EQ(left, sorted(c.outputs)) << o.err;
      }
      EXPECT_NE(o.err, "");
      if (writing_only(op)) {
        EXPECT_TRUE(left.empty()) << o.err;
        bool named = false;
        for (const std::string& f : c.outputs)
          named = named || o.err.find("out/" + f + ": cannot ") != std::string::npos;
        EXPECT_TRUE(named) << o.err;
        EXPECT_NE(o.err.find(std::strerror(EIO)), std::string::npos) << o.err;
      }
    }
    EXPECT_GT(failures, 0);
  }
}

TEST_F(Writers, AFailedExportKeepsNoPictureOfAnOlderPairAndTheOldMap) {
  write_file(out("E1-02.tmj"), bytes_of("old map"));
  write_file(out("E1-02-tiles.png"), bytes_of("old picture"));
  // The second rename of the run is the map's.
  const outcome o = run_here(dir_.path(), export_args, {{io_op::rename, 2}});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.err, "mvlmap: out/E1-02.tmj: cannot write (rename): " + std::string(std::strerror(EIO)) + "\n");
  EXPECT_EQ(list_dir(dir_.file("out")), std::vector<std::string>{"E1-02.tmj"});
  EXPECT_EQ(read_text(out("E1-02.tmj")), "old map");
}

// When the picture put in place first cannot be taken away again after the
// map failed, the message says that it stands.
TEST_F(Writers, AFailedExportSaysWhichNewFileStandsWhenItCannotBeTakenAway) {
  write_file(out("E1-02.tmj"), bytes_of("old map"));
  write_file(out("E1-02-tiles.png"), bytes_of("old picture"));
  const outcome o = run_here(dir_.path(), export_args, {{io_op::rename, 2}, {io_op::remove, 1}});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.err, "mvlmap: out/E1-02.tmj: cannot write (rename): " + std::string(std::strerror(EIO)) +
                       "; out/E1-02-tiles.png holds its new file, which could not be removed\n");
  EXPECT_EQ(list_dir(dir_.file("out")), (std::vector<std::string>{"E1-02-tiles.png", "E1-02.tmj"}));
  EXPECT_EQ(read_text(out("E1-02.tmj")), "old map");
  EXPECT_NE(read_text(out("E1-02-tiles.png")), "old picture");
}

// A picture that cannot take its name, and then cannot be removed either,
// stays beside it, and the message names it.
TEST_F(Writers, ATemporaryFileThatCannotBeRemovedIsNamed) {
  const outcome o = run_here(dir_.path(), render_args, {{io_op::rename, 1}, {io_op::remove, 1, EACCES}});
  EXPECT_EQ(o.status, 1);
  const std::vector<std::string> left = list_dir(dir_.file("out"));
  ASSERT_EQ(left.size(), 1u) << o.err;
  EXPECT_EQ(left[0].rfind(".E1-02.png." + std::to_string(getpid()) + ".", 0), 0u) << left[0];
  EXPECT_EQ(o.err, "mvlmap: out/E1-02.png: cannot write (rename): " + std::string(std::strerror(EIO)) +
                       "; the temporary file out/" + left[0] + " could not be removed\n");
}

int fsyncs_until_signal = 0;

TEST_F(Writers, AFatalSignalDuringAnExportLeavesNoTemporary) {
  write_file(out("E1-02.tmj"), bytes_of("old map"));
  std::fflush(nullptr);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    install_signal_handlers();
    // At the map's fsync the picture is complete and the map written, both
    // under their temporary names.
    fsyncs_until_signal = 2;
    set_io_fault_hook([](io_op op) {
      if (op == io_op::fsync && --fsyncs_until_signal == 0) raise(SIGTERM);
      return false;
    });
    if (::chdir(dir_.path().c_str()) != 0) _exit(3);
    std::vector<std::string> args = export_args;
    args.insert(args.begin(), "mvlmap");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    _exit(mvlmap_main(static_cast<int>(args.size()), argv.data()) == 0 ? 4 : 5);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(status)) << "exit " << WEXITSTATUS(status);
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
  EXPECT_EQ(list_dir(dir_.file("out")), std::vector<std::string>{"E1-02.tmj"});
  EXPECT_EQ(read_text(out("E1-02.tmj")), "old map");
}

}  // namespace
