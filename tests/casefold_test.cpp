// Conversions on a file system that finds a name whatever the case of its
// letters and gives one file another inode number under each spelling:
// exFAT through FUSE, on a loop device this test sets up and takes down.
// Where it cannot (not root, no /dev/fuse, no free loop device, tools
// missing) it says why and skips.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "test_support.hpp"

using namespace mavpack;

namespace {

struct command_result {
  int status = -1;     // exit status, or 128 + signal; 127 when it could not start
  std::string output;  // standard output and standard error together
};

// Runs argv (looked up in PATH) in cwd.
command_result run_command(const std::vector<std::string>& args, const std::string& cwd = ".") {
  child_command c;
  c.argv = args;
  c.cwd = cwd;
  c.err = sink::with_stdout;
  const child_result r = run_child(c);
  return {r.status, r.out + r.err};
}

// An exFAT file system on a loop device, mounted through FUSE for the
// length of the object; why_not() says what stopped it.
class exfat_mount {
 public:
  exfat_mount() {
    if (geteuid() != 0) {
      why_not_ = "not root: a loop device and a mount need root";
      return;
    }
    if (access("/dev/fuse", R_OK | W_OK) != 0) {
      why_not_ = "no /dev/fuse";
      return;
    }
    const std::string image = base_.file("exfat.img");
    mnt_ = base_.file("mnt");
    if (!step({"truncate", "-s", "16M", image}) || !step({"mkfs.exfat", image})) return;
    const command_result loop = run_command({"losetup", "-f", "--show", image});
    if (loop.status != 0 || loop.output.rfind("/dev/", 0) != 0) {
      why_not_ = "no loop device: " + loop.output;
      return;
    }
    loop_ = loop.output.substr(0, loop.output.find('\n'));
    if (mkdir(mnt_.c_str(), 0700) != 0 || !step({"mount.exfat-fuse", loop_, mnt_})) return;
    mounted_ = true;
  }
  ~exfat_mount() {
    if (mounted_ && run_command({"umount", mnt_}).status != 0) run_command({"umount", "-l", mnt_});
    if (!loop_.empty()) run_command({"losetup", "-d", loop_});
  }
  exfat_mount(const exfat_mount&) = delete;
  exfat_mount& operator=(const exfat_mount&) = delete;

  const std::string& why_not() const { return why_not_; }
  const std::string& path() const { return mnt_; }
  std::string file(const std::string& name) const { return mnt_ + "/" + name; }

 private:
  bool step(const std::vector<std::string>& args) {
    const command_result r = run_command(args);
    if (r.status != 0) why_not_ = args[0] + " failed (" + std::to_string(r.status) + "): " + r.output;
    return r.status == 0;
  }

  scratch_dir base_;
  std::string mnt_, loop_, why_not_;
  bool mounted_ = false;
};

class Casefold : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs_.why_not().empty()) GTEST_SKIP() << "cannot mount an exFAT file system: " << fs_.why_not();
    // What the test relies on: another spelling finds the file under
    // another inode number. (Names of its own: the kernel keeps what it
    // learnt of each spelling for a while.)
    write_file(fs_.file("Probe"), bytes_of("x"));
    struct stat a {
    }, b{};
    ASSERT_EQ(stat(fs_.file("Probe").c_str(), &a), 0);
    ASSERT_EQ(stat(fs_.file("pROBE").c_str(), &b), 0) << "this file system does not fold case";
    ASSERT_NE(a.st_ino, b.st_ino) << "one inode number for both spellings";
    ASSERT_EQ(unlink(fs_.file("Probe").c_str()), 0);
  }

  exfat_mount fs_;
  const bytes input_ = build_file(one_raw_level(7));
};

TEST_F(Casefold, AnInputNamedLikeItsBackupInOtherLettersIsRefusedUntouched) {
  write_file(fs_.file("E1.bak"), input_);
  run_result r = run_mavpack({"-c", "E1.BAK"}, fs_.path());
  EXPECT_EQ(r.out, one_file_run("E1.BAK", "Couldn't rename E1.BAK to E1.bak.\n", false));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(list_dir(fs_.path()), std::vector<std::string>{"E1.bak"});
  EXPECT_EQ(read_file(fs_.file("E1.bak")), input_);

  // Where the directory cannot be read, the name is taken for the input's.
  {
    scoped_fault_hook hook([](io_op op) { return op == io_op::opendir; }, EMFILE);
    r = run_in_process({"-v", "-c", fs_.file("E1.BAK")});
  }
  EXPECT_NE(r.out.find("opendir " + fs_.path() + ": Too many open files.\nCouldn't rename " + fs_.file("E1.BAK") +
                       " to " + fs_.file("E1.bak") + ".\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(list_dir(fs_.path()), std::vector<std::string>{"E1.bak"});
  EXPECT_EQ(read_file(fs_.file("E1.bak")), input_);

  // Named like the run's own temporary file, it is not removed as a leftover.
  std::string lower = tmp_leaf();
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  ASSERT_EQ(rename(fs_.file("E1.bak").c_str(), fs_.file(lower).c_str()), 0);
  r = run_in_process({"-c", fs_.file(lower)});
  EXPECT_EQ(r.out, one_file_run(fs_.file(lower), "Could not create temp file.\n", false));
  EXPECT_EQ(list_dir(fs_.path()), std::vector<std::string>{lower});
  EXPECT_EQ(read_file(fs_.file(lower)), input_);
}

TEST_F(Casefold, OneRunOverTwoFilesOfOneStemKeepsTheFirstBackup) {
  const bytes mvc = build_file(one_raw_level(30));
  write_file(fs_.file("E1.MVL"), input_);
  write_file(fs_.file("e1.MVC"), mvc);
  const run_result r = run_mavpack({"-q", "-c", "E1.MVL", "e1.MVC"}, fs_.path());
  EXPECT_EQ(r.out, banner + headline(1, "E1.MVL") + headline(2, "e1.MVC") + "Couldn't rename e1.MVC to e1.bak.\n" +
                       file_failed + summary(2, 1));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(list_dir(fs_.path()), (std::vector<std::string>{"E1.MVL", "E1.bak", "e1.MVC"}));
  EXPECT_EQ(read_file(fs_.file("E1.bak")), input_);
  EXPECT_EQ(read_file(fs_.file("e1.MVC")), mvc);
  EXPECT_LT(read_file(fs_.file("E1.MVL")).size(), input_.size());
}

TEST_F(Casefold, AConversionReplacesItsInputAndAnOlderBackupInOtherLetters) {
  // The same conversion on this machine's own file system, for comparison.
  scratch_dir here;
  write_file(here.file("E1.MVL"), input_);
  ASSERT_EQ(run_mavpack({"-q", "-c", "E1.MVL"}, here.path()).status, 0);
  const bytes converted = read_file(here.file("E1.MVL"));

  write_file(fs_.file("E1.MVL"), input_);
  write_file(fs_.file("e1.BAK"), bytes_of("an older backup"));
  run_result r = run_mavpack({"-q", "-c", "E1.MVL"}, fs_.path());
  EXPECT_EQ(r.out, banner + headline(1, "E1.MVL") + summary(1, 1));
  EXPECT_EQ(r.status, 0);
  // No hard links here: the input was renamed to the backup name.
  EXPECT_EQ(list_dir(fs_.path()), (std::vector<std::string>{"E1.MVL", "E1.bak"}));
  EXPECT_EQ(read_file(fs_.file("E1.MVL")), converted);
  EXPECT_EQ(read_file(fs_.file("E1.bak")), input_);
  // A later run replaces that backup as any other.
  r = run_mavpack({"-q", "-d", "E1.MVL"}, fs_.path());
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(read_file(fs_.file("E1.MVL")), input_);
  EXPECT_EQ(read_file(fs_.file("E1.bak")), converted);
}

#ifdef MVLMAP_BIN
TEST_F(Casefold, AnImportIntoAFileNamedLikeItsBackupIsRefusedUntouched) {
  write_file(fs_.file("E1.bak"), input_);
  scratch_dir maps;
  const std::string map = maps.file("E1-00.tmj");
  command_result r = run_command({MVLMAP_BIN, "export", "E1.bak", "-l", "0", "-o", map}, fs_.path());
  ASSERT_EQ(r.status, 0) << r.output;
  r = run_command({MVLMAP_BIN, "import", "E1.BAK", "-l", "0", map, "--name", "Edited"}, fs_.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.output, "mvlmap: E1.BAK: not changed: its backup name E1.bak is another name of the file itself\n");
  EXPECT_EQ(list_dir(fs_.path()), std::vector<std::string>{"E1.bak"});
  EXPECT_EQ(read_file(fs_.file("E1.bak")), input_);
}
#endif

}  // namespace
