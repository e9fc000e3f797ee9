// The cache of the Tiled extension: only a directory of the user's own that
// nobody else can write is used, and the tileset pictures of reads are
// named by their content, one for each set of tiles, kept by the cleanup.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <functional>

#include "import_fixture.hpp"
#include "run_tool.hpp"
#include "tiled/tiled_editor.hpp"

using namespace mavpack;
using namespace mvlmap;

namespace {

TEST(TiledCache, OnlyADirectoryOfTheUsersOwnIsUsed) {
  const uid_t me = geteuid();
  struct cache_case {
    const char* what;
    std::function<void(const std::string& dir, const std::string& elsewhere)> make;
    uid_t owner;
    std::string reason;  // empty: used
  } cases[] = {
      {"a directory of mode 0700",
       [](const std::string& d, const std::string&) { ASSERT_EQ(mkdir(d.c_str(), 0700), 0); }, me, ""},
      {"one of mode 0755",
       [](const std::string& d, const std::string&) {
         ASSERT_EQ(mkdir(d.c_str(), 0755), 0);
         ASSERT_EQ(chmod(d.c_str(), 0755), 0);
       },
       me, ""},
      {"a link to a directory of the user's",
       [](const std::string& d, const std::string& e) { ASSERT_EQ(symlink(e.c_str(), d.c_str()), 0); }, me,
       "it is a symbolic link; make it a directory of its own"},
      {"a file", [](const std::string& d, const std::string&) { write_file(d, bytes_of("x")); }, me,
       "not a directory"},
      {"writable by its group",
       [](const std::string& d, const std::string&) {
         ASSERT_EQ(mkdir(d.c_str(), 0700), 0);
         ASSERT_EQ(chmod(d.c_str(), 0770), 0);
       },
       me, "writable by its group (mode 0770); chmod go-w it"},
      {"writable by others, sticky",
       [](const std::string& d, const std::string&) {
         ASSERT_EQ(mkdir(d.c_str(), 0700), 0);
         ASSERT_EQ(chmod(d.c_str(), 01777), 0);
       },
       me, "writable by others (mode 1777); chmod go-w it"},
      {"another user's", [](const std::string& d, const std::string&) { ASSERT_EQ(mkdir(d.c_str(), 0700), 0); },
       me + 1, "owned by user " + std::to_string(me) + ", not by this user (" + std::to_string(me + 1) + ")"},
      {"missing", [](const std::string&, const std::string&) {}, me, "No such file or directory"},
  };
  for (const cache_case& c : cases) {
    SCOPED_TRACE(c.what);
    scratch_dir dir;
    ASSERT_EQ(mkdir(dir.file("elsewhere").c_str(), 0700), 0);
    const std::string cache = dir.file("mavpack");
    c.make(cache, dir.file("elsewhere"));
    std::string err;
    const bool used = usable_cache_dir(cache, c.owner, &err);
    if (c.reason.empty()) {
      EXPECT_TRUE(used) << err;
    } else {
      EXPECT_FALSE(used);
      EXPECT_EQ(err, cache + ": not used as the cache of the Tiled extension: " + c.reason);
    }
  }
}

// What the extension runs refuses such a cache, and writes nothing there.
TEST(TiledCache, AReadAndASaveRefuseACacheOthersCouldWrite) {
  scratch_dir dir;
  write_file(dir.file("E1.MVL"), build_file(round_trip_fixture(levelgen::plane_kind::map, 0xABCD, true)));
  ASSERT_EQ(mkdir(dir.file("cache").c_str(), 0700), 0);
  ASSERT_EQ(mkdir(dir.file("shared").c_str(), 0700), 0);
  ASSERT_EQ(chmod(dir.file("shared").c_str(), 01777), 0);
  ASSERT_EQ(symlink(dir.file("shared").c_str(), dir.file("cache/mavpack").c_str()), 0);
  const std::vector<std::string> env = {"XDG_CACHE_HOME=" + dir.file("cache")};
  const std::string why = "mvlmap: " + dir.file("cache/mavpack") +
                          ": not used as the cache of the Tiled extension: it is a symbolic link; make it a "
                          "directory of its own\n";
  for (const std::vector<std::string>& args : {std::vector<std::string>{"tiled-read", "E1.MVL", "-l", "2"},
                                               std::vector<std::string>{"tiled-write", "E1.MVL"}}) {
    SCOPED_TRACE(args[0]);
    const run_result r = run_mvlmap(args, dir.path(), output_to::pipe, env);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, why);
    EXPECT_EQ(list_dir(dir.file("shared")), std::vector<std::string>{});
  }
}

// Reads of levels with the same tiles name one picture, whatever the level
// and however often; the cleanup of old maps leaves it, so that maps made
// from a read (a headless export of Tiled) keep their tiles.
TEST(TiledCache, ReadsShareOnePictureThatTheCleanupKeeps) {
  scratch_dir dir;
  write_file(dir.file("E1.MVL"), build_file(round_trip_fixture(levelgen::plane_kind::map, 0xABCD, true)));
  const std::vector<std::string> env = {"XDG_CACHE_HOME=" + dir.file("cache")};
  const std::string cache = dir.file("cache/mavpack");
  auto read = [&](const char* slot) {
    const run_result r = run_mvlmap({"tiled-read", "E1.MVL", "-l", slot}, dir.path(), output_to::pipe, env);
    EXPECT_EQ(r.status, 0) << r.err;
    std::string map = r.out.substr(0, r.out.find('\n'));
    return map;
  };
  auto pictures = [&] {
    std::vector<std::string> names;
    for (const std::string& n : list_dir(cache))
      if (n.size() > 4 && n.compare(n.size() - 4, 4, ".png") == 0) names.push_back(n);
    return names;
  };
  const std::string first = read("2");
  const std::string picture = load_json(first)["tilesets"][0]["image"];
  EXPECT_EQ(pictures(), std::vector<std::string>{picture});
  read("2");
  read("2");
  EXPECT_EQ(pictures(), std::vector<std::string>{picture});
  // A week and a day later, the maps of those reads go and the picture stays.
  const std::time_t old = std::time(nullptr) - 8 * 24 * 3600;
  for (const std::string& n : list_dir(cache)) {
    const timespec times[2] = {{old, 0}, {old, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, (cache + "/" + n).c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
  }
  const std::string later = read("2");
  EXPECT_EQ(pictures(), std::vector<std::string>{picture});
  EXPECT_EQ(load_json(later)["tilesets"][0]["image"], picture);
  EXPECT_EQ(list_dir(cache), (std::vector<std::string>{later.substr(cache.size() + 1), picture}));
}

}  // namespace
