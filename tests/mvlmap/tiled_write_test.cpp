// Saves into a level file that does not exist yet: the name goes to the one
// run that makes the file, the others save into it or fail saying so, and a
// run takes away only the file it made itself.
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <thread>

#include "commands/tiled_read.hpp"
#include "commands/tiled_write.hpp"
#include "import_fixture.hpp"
#include "level_file_internal.hpp"
#include "levels/level_edits.hpp"
#include "run_tool.hpp"

using namespace mavpack;
using namespace mvlmap;

namespace {

using json = nlohmann::json;

struct stat_of {
  struct stat st {};
  bool there = false;
  explicit stat_of(const std::string& path) : there(lstat(path.c_str(), &st) == 0) {}
};

void put_text(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

// The name taken already, in every form a name can be taken: the file, or
// what a link points at, is left exactly as it was, and no temporary file
// stays.
TEST(NewLevelFile, RefusesATakenNameAndLeavesItAlone) {
  scratch_dir dir;
  put_text(dir.file("other"), "another program's file");
  struct taken {
    const char* what;
    void (*plant)(const std::string& name, const std::string& other);
  } cases[] = {
      {"a file", [](const std::string& n, const std::string&) { put_text(n, "a file of its own"); }},
      {"a link to a file",
       [](const std::string& n, const std::string& o) { ASSERT_EQ(symlink(o.c_str(), n.c_str()), 0); }},
      {"a dangling link",
       [](const std::string& n, const std::string&) { ASSERT_EQ(symlink("nowhere", n.c_str()), 0); }},
      {"a directory", [](const std::string& n, const std::string&) { ASSERT_EQ(mkdir(n.c_str(), 0700), 0); }},
  };
  for (const taken& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = dir.file("N.MVL");
    c.plant(name, dir.file("other"));
    const stat_of before(name);
    const new_file_result out = make_level_file({name});
    EXPECT_FALSE(out.ok);
    EXPECT_FALSE(out.made);
    EXPECT_TRUE(out.existed);
    EXPECT_EQ(out.lines, std::vector<std::string>{name + ": not made: it exists"});
    const stat_of after(name);
    ASSERT_TRUE(after.there);
    EXPECT_EQ(after.st.st_ino, before.st.st_ino);
    EXPECT_EQ(after.st.st_mode, before.st.st_mode);
    EXPECT_EQ(after.st.st_mtim.tv_nsec, before.st.st_mtim.tv_nsec);
    EXPECT_EQ(read_text(dir.file("other")), "another program's file");
    EXPECT_EQ(list_dir(dir.path()), (std::vector<std::string>{"N.MVL", "other"}));
    if (S_ISDIR(after.st.st_mode))
      rmdir(name.c_str());
    else
      unlink(name.c_str());
  }
}

// Another run takes the name while this one writes its file: the file the
// other run made stays, with its bytes, and this run says the name is taken.
TEST(NewLevelFile, ANameTakenMeanwhileKeepsTheFileThatTookIt) {
  for (const bool linkless : {false, true}) {
    SCOPED_TRACE(linkless ? "without hard links" : "with hard links");
    scratch_dir dir;
    const std::string name = dir.file("N.MVL");
    std::vector<planned_fault> faults;
    if (linkless) faults.push_back({io_op::link, every_call, EPERM});
    fault_plan plan(faults);
    // Just before the call that gives the file its name.
    const io_op naming = linkless ? io_op::rename : io_op::link;
    bool planted = false;
    plan.watch([&](io_op op) {
      if (op == naming && !planted) {
        planted = true;
        put_text(name, "the other run's file");
      }
    });
    const new_file_result out = make_level_file({name});
    EXPECT_TRUE(planted);
    EXPECT_FALSE(out.made);
    EXPECT_TRUE(out.existed);
    EXPECT_EQ(out.lines, std::vector<std::string>{name + ": not made: it exists"});
    EXPECT_EQ(read_text(name), "the other run's file");
    EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"N.MVL"});
  }
}

// The file made is taken away only while the name holds it and no edit
// holds its lock.
TEST(NewLevelFile, OnlyTheFileMadeIsTakenAwayAgain) {
  scratch_dir dir;
  const std::string name = dir.file("N.MVL");
  std::string why;

  new_file_result made = make_level_file({name});
  ASSERT_TRUE(made.made) << (made.lines.empty() ? "" : made.lines.front());
  const stat_of st(name);
  EXPECT_EQ(st.st.st_ino, made.ino);
  EXPECT_EQ(st.st.st_dev, made.dev);
  EXPECT_TRUE(remove_made_level_file(name, made, &why)) << why;
  EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{});

  // Another file under the name since (another run's save put its file in
  // place, or a program wrote one): it stays.
  made = make_level_file({name});
  ASSERT_TRUE(made.made);
  ASSERT_EQ(unlink(name.c_str()), 0);
  put_text(name, "another file");
  EXPECT_FALSE(remove_made_level_file(name, made, &why));
  EXPECT_EQ(why, name + ": the file made for this save stays: the name holds another file now");
  EXPECT_EQ(read_text(name), "another file");
  ASSERT_EQ(unlink(name.c_str()), 0);

  // The file made, but another run's edit holds its lock: it stays.
  made = make_level_file({name});
  ASSERT_TRUE(made.made);
  const int fd = open(name.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(flock(fd, LOCK_EX), 0);
  EXPECT_FALSE(remove_made_level_file(name, made, &why));
  EXPECT_EQ(why, name + ": the file made for this save stays: another run is saving into it");
  close(fd);
  EXPECT_EQ(read_file(name).size(), header_size);

  // A name this run did not make at all.
  new_file_result refused = make_level_file({name});
  EXPECT_TRUE(refused.existed);
  EXPECT_FALSE(remove_made_level_file(name, refused, &why));
  EXPECT_TRUE(file_exists(name));
}

// Runs of `mvlmap tiled-write NEW.MVL MAP` at once, as Tiled windows saving
// into one new name: afterwards the file is there and whole, and it holds
// exactly the levels of the runs that said they saved.
TEST(TiledWrite, ParallelSavesIntoOneNewNameLoseNothing) {
  constexpr int runs = 8;
  constexpr int rounds = 6;
  scratch_dir dir;
  const std::vector<std::string> env = {"HOME=" + dir.file("home"), "XDG_CACHE_HOME=" + dir.file("cache")};
  write_file(dir.file("E1.MVL"), build_file(round_trip_fixture(levelgen::plane_kind::map, 0xABCD, true)));
  const run_result e =
      run_mvlmap({"export", "E1.MVL", "-l", "2", "-o", "m.tmj"}, dir.path(), output_to::pipe, env);
  ASSERT_EQ(e.status, 0) << e.err;
  const run_result cache = run_mvlmap({"tiled-write", "X.MVL"}, dir.path(), output_to::pipe, env);
  ASSERT_EQ(cache.status, 0) << cache.err;  // makes the cache, and a first save name in it
  const json exported = load_json(dir.file("m.tmj"));
  std::string picture = exported["tilesets"][0]["image"];

  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::remove(dir.file("NEW.MVL").c_str());
    std::remove(dir.file("NEW.bak").c_str());
    std::remove(dir.file("go").c_str());
    std::vector<child_process> children;
    for (int k = 0; k < runs; ++k) {
      // Each run saves the level into a slot of its own.
      json m = exported;
      for (json& p : m["properties"])
        if (p["name"] == "mavorn.slot") p["value"] = 10 + k;
      m["tilesets"][0]["image"] = "../../" + picture;
      const std::string map = dir.file("cache/mavpack/save-" + std::to_string(k) + ".tmj");
      save_json(map, m);
      child_command c;
      // All start together once every one of them is waiting.
      c.argv = {"sh",      "-c", "while [ ! -e go ]; do :; done; exec \"$0\" \"$@\"", MVLMAP_BIN, "tiled-write",
                "NEW.MVL", map};
      c.cwd = dir.path();
      c.env = env;
      c.out = sink::discard;
      c.err = sink::file;
      c.err_path = dir.file("err-" + std::to_string(k));
      children.emplace_back(c);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    put_text(dir.file("go"), "");
    std::set<int> saved;
    std::string said;
    for (int k = 0; k < runs; ++k) {
      const child_result r = children[static_cast<std::size_t>(k)].wait();
      said += "run " + std::to_string(k) + ": " + std::to_string(r.status) + " " + r.err;
      if (r.status == 0) {
        saved.insert(10 + k);
        EXPECT_EQ(r.err, "") << "run " << k;
      } else {
        EXPECT_EQ(r.status, 1) << "run " << k;
        EXPECT_NE(r.err.find("mvlmap: NEW.MVL: "), std::string::npos) << "run " << k << ": " << r.err;
      }
    }
    ASSERT_TRUE(file_exists(dir.file("NEW.MVL"))) << said;
    null_reporter quiet;
    level_file_opening now = open_level_file(dir.file("NEW.MVL"), quiet);
    ASSERT_TRUE(now.file) << said;
    const std::vector<int> used = now.file->used_levels();
    EXPECT_EQ(std::set<int>(used.begin(), used.end()), saved) << said;
    EXPECT_FALSE(saved.empty()) << said;
    for (const std::string& n : list_dir(dir.path()))
      EXPECT_TRUE(n == "NEW.MVL" || n == "NEW.bak" || n == "E1.MVL" || n == "m.tmj" || n == picture ||
                  n.rfind("err-", 0) == 0 || n == "go" || n == "cache" || n == "home")
          << n << " left";
  }
}

// The level file is whatever name the extension passes, also one that reads
// as an option: the map is saved into it, made or there already.
TEST(TiledWrite, SavesIntoANameThatReadsAsAnOption) {
  scratch_dir dir;
  const std::vector<std::string> env = {"HOME=" + dir.file("home"), "XDG_CACHE_HOME=" + dir.file("cache")};
  write_file(dir.file("E1.MVL"), build_file(round_trip_fixture(levelgen::plane_kind::map, 0xABCD, true)));
  const run_result e =
      run_mvlmap({"export", "E1.MVL", "-l", "2", "-o", "m.tmj"}, dir.path(), output_to::pipe, env);
  ASSERT_EQ(e.status, 0) << e.err;
  const run_result cache = run_mvlmap({"tiled-write", "X.MVL"}, dir.path(), output_to::pipe, env);
  ASSERT_EQ(cache.status, 0) << cache.err;
  json m = load_json(dir.file("m.tmj"));
  m["tilesets"][0]["image"] = "../../" + m["tilesets"][0]["image"].get<std::string>();
  for (const bool there : {false, true}) {
    SCOPED_TRACE(there ? "a file there" : "a file made");
    std::remove(dir.file("-E1.MVL").c_str());
    if (there) write_file(dir.file("-E1.MVL"), read_file(dir.file("E1.MVL")));
    for (json& p : m["properties"])
      if (p["name"] == "mavorn.slot") p["value"] = there ? 7 : 8;
    const std::string map = dir.file("cache/mavpack/save-dash.tmj");
    save_json(map, m);
    const run_result r = run_mvlmap({"tiled-write", "--", "-E1.MVL", map}, dir.path(), output_to::pipe, env);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    null_reporter quiet;
    level_file_opening now = open_level_file(dir.file("-E1.MVL"), quiet);
    ASSERT_TRUE(now.file);
    const std::vector<int> used = now.file->used_levels();
    EXPECT_EQ(used, there ? (std::vector<int>{0, 2, 4, 7}) : std::vector<int>{8});
    EXPECT_FALSE(file_exists(map));
    // The same map saved again changes nothing: Tiled's log says so, and
    // standard output still names only the file.
    save_json(map, m);
    const run_result again = run_mvlmap({"tiled-write", "--", "-E1.MVL", map}, dir.path(), output_to::pipe, env);
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.out, r.out);
    EXPECT_EQ(again.err, "mvlmap: -E1.MVL: unchanged, nothing written\n");
  }
}

// The extension's round as functions: a new save name in the cache, the
// save into a file made for it, and the level read back into the cache.
TEST(TiledWrite, TheExtensionsRoundAsFunctions) {
  scratch_dir dir;
  ASSERT_EQ(setenv("XDG_CACHE_HOME", dir.file("cache").c_str(), 1), 0);
  write_file(dir.file("E1.MVL"), build_file(round_trip_fixture(levelgen::plane_kind::map, 0xABCD, true)));
  ASSERT_EQ(run_mvlmap({"export", "E1.MVL", "-l", "2", "-o", "m.tmj"}, dir.path()).status, 0);
  const std::string file = dir.file("NEW.MVL");

  const tiled_write_result named = tiled_write({file, std::nullopt});
  ASSERT_TRUE(named.ok);
  EXPECT_EQ(named.printed.rfind(dir.file("cache/mavpack/save-"), 0), 0u) << named.printed;
  json m = load_json(dir.file("m.tmj"));
  m["tilesets"][0]["image"] = "../../" + m["tilesets"][0]["image"].get<std::string>();
  save_json(named.printed, m);
  const tiled_write_result saved = tiled_write({file, named.printed});
  EXPECT_TRUE(saved.ok);
  EXPECT_EQ(saved.lines, std::vector<std::string>{});
  EXPECT_FALSE(file_exists(named.printed));
  EXPECT_FALSE(file_exists(dir.file("NEW.bak")));  // the file made keeps no backup of its empty self

  const tiled_read_result read = tiled_read({file, std::string("2"), false, std::nullopt});
  ASSERT_TRUE(read.ok);
  EXPECT_EQ(load_json(read.printed)["layers"], m["layers"]);
  const tiled_read_result other = tiled_read({file, std::string("3"), false, std::nullopt});
  EXPECT_FALSE(other.ok);
  EXPECT_EQ(other.lines, std::vector<std::string>{file + ": level 3: slot is empty"});
  EXPECT_TRUE(tiled_read({"", std::nullopt, false, read.printed}).ok);
  EXPECT_FALSE(file_exists(read.printed));
}

}  // namespace
