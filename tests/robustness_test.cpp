// The tool under signals, resource limits, parallel runs and long batches.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "levelgen.hpp"
#include "expected_text.hpp"
#include "mvlfiles_internal.hpp"
#include "scratch.hpp"
#include "tool_runner.hpp"

using namespace mavpack;

namespace {

std::string numbered(const char* format, int i) {
  char name[64];
  std::snprintf(name, sizeof name, format, i);
  return name;
}

bytes generated(int levels, std::uint32_t seed, std::uint64_t extra) {
  levelgen::options opt;
  opt.levels = levels;
  opt.seed = seed;
  opt.extra_bytes = extra;
  return levelgen::make_file(opt);
}

// A conversion of E1.MVL in dir, talking (-v) into a pipe of one page that
// nobody reads yet: the run blocks on its own detail messages in the middle
// of the conversion, with the temporary file open.
struct piped_run {
  process_handle process;
  int read_end = -1;
};
piped_run start_on_small_pipe(const scratch_dir& dir, const scratch_dir& io) {
  piped_run run;
  int fds[2];
  if (pipe(fds) != 0) return run;
  fcntl(fds[0], F_SETPIPE_SZ, 4096);
  limits lim;
  lim.stdout_fd = fds[1];
  run.process = start_mavpack({"-v", "-c", "E1.MVL"}, dir.path(), lim, io);
  close(fds[1]);
  run.read_end = fds[0];
  return run;
}

class Signals : public ::testing::TestWithParam<int> {};

TEST_P(Signals, RemoveTheTemporaryFileAndEndWithTheSignal) {
  const int sig = GetParam();
  scratch_dir dir, io;
  bytes input = generated(100, 3, 0);
  write_file(dir.file("E1.MVL"), input);
  piped_run run = start_on_small_pipe(dir, io);
  ASSERT_GE(run.read_end, 0);
  process_handle& p = run.process;
  const std::string tmp = dir.file(tmp_leaf(p.pid));
  bool started = false;
  off_t last_size = -1;
  for (int i = 0; i < 500; ++i) {  // until the temporary file stops growing
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    struct stat st {};
    if (stat(tmp.c_str(), &st) != 0) continue;
    started = true;
    if (st.st_size == last_size && st.st_size > static_cast<off_t>(header_size)) break;
    last_size = st.st_size;
  }
  ASSERT_TRUE(started) << "the run never started its temporary file";
  ASSERT_EQ(kill(p.pid, sig), 0);
  finished f = wait_mavpack(p);
  close(run.read_end);  // only now: a broken pipe would end the run first
  EXPECT_EQ(f.result.status, 128 + sig);
  EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"E1.MVL"});
  EXPECT_EQ(read_file(dir.file("E1.MVL")), input);
}

INSTANTIATE_TEST_SUITE_P(Fatal, Signals, ::testing::Values(SIGINT, SIGTERM, SIGHUP, SIGPIPE),
                         [](const auto& info) {
                           std::string name;
                           for (char c : std::string(strsignal(info.param)))
                             if (std::isalnum(static_cast<unsigned char>(c))) name += c;
                           return name;
                         });

TEST(Pipe, AReaderThatGoesAwayEndsTheRunWithoutLeftovers) {
  // As in "mavpack -c FILES | head -3".
  scratch_dir dir, io;
  bytes input = generated(100, 6, 0);
  write_file(dir.file("E1.MVL"), input);
  piped_run run = start_on_small_pipe(dir, io);
  ASSERT_GE(run.read_end, 0);
  char first[256];
  ASSERT_GT(read(run.read_end, first, sizeof first), 0);
  close(run.read_end);
  finished f = wait_mavpack(run.process);
  EXPECT_EQ(f.result.status, 128 + SIGPIPE);
  EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"E1.MVL"});
  EXPECT_EQ(read_file(dir.file("E1.MVL")), input);
}

// A write lease this process holds on a file: a run that opens the file
// waits in its open. The lease is not given up when the run asks for it
// (SIGIO is ignored); the kernel would break it only after lease-break-time.
class held_lease {
 public:
  explicit held_lease(const std::string& path) : fd_(open(path.c_str(), O_RDONLY)) {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGIO, &ignore, &old_io_);
    if (fd_ >= 0 && fcntl(fd_, F_SETLEASE, F_WRLCK) == 0) return;
    why_ = std::strerror(errno);
    release();
  }
  ~held_lease() { release(); }
  held_lease(const held_lease&) = delete;
  held_lease& operator=(const held_lease&) = delete;
  bool held() const { return fd_ >= 0; }
  const std::string& why_not() const { return why_; }
  void release() {
    if (fd_ < 0) return;
    fcntl(fd_, F_SETLEASE, F_UNLCK);
    close(fd_);
    fd_ = -1;
    sigaction(SIGIO, &old_io_, nullptr);
  }

 private:
  int fd_;
  struct sigaction old_io_ {};
  std::string why_;
};

// Reads a running mavpack's standard output until it shows `log`, for ten
// seconds at most; what it showed.
std::string wait_for_log(const process_handle& p, const std::string& log) {
  std::string seen;
  for (int i = 0; i < 1000 && seen != log; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const bytes now = read_file(p.out_path);
    seen.assign(now.begin(), now.end());
  }
  return seen;
}

TEST(Killed, AKilledRunLeavesItsLogUpToTheFileInProgress) {
  // The run waits in the open of the second file, with the first file done
  // and the second one's headline printed.
  scratch_dir dir, io;
  write_file(dir.file("A.MVL"), generated(2, 7, 10));
  write_file(dir.file("F.MVL"), generated(1, 8, 10));
  held_lease lease(dir.file("F.MVL"));
  if (!lease.held()) GTEST_SKIP() << "no write lease on a file of the scratch directory: " << lease.why_not();
  process_handle p = start_mavpack({"-c", "A.MVL", "F.MVL"}, dir.path(), {}, io);
  const std::string log =
      banner + headline(1, "A.MVL") + "Starting level : 000.\nStarting level : 001.\n" + headline(2, "F.MVL");
  wait_for_log(p, log);
  ASSERT_EQ(kill(p.pid, SIGKILL), 0);
  finished f = wait_mavpack(p);
  lease.release();
  EXPECT_EQ(f.result.status, 128 + SIGKILL);
  EXPECT_EQ(f.result.out, log);
}

// A fatal signal that whoever started the run ignores (nohup, a shell's
// background job) stays ignored: the run goes on. One it does not ignore
// ends the run, and the file in progress stays as it was.
TEST(Killed, ASignalIgnoredByTheParentStaysIgnored) {
  struct row {
    int sig;
    bool ignored;
  };
  for (const row r : {row{SIGHUP, true}, row{SIGINT, true}, row{SIGTERM, true}, row{SIGHUP, false}}) {
    SCOPED_TRACE(std::string(strsignal(r.sig)) + (r.ignored ? ", ignored" : ""));
    scratch_dir dir, io;
    const bytes second = generated(1, 8, 10);
    write_file(dir.file("A.MVL"), generated(2, 7, 10));
    write_file(dir.file("F.MVL"), second);
    held_lease lease(dir.file("F.MVL"));
    if (!lease.held()) GTEST_SKIP() << "no write lease on a file of the scratch directory: " << lease.why_not();
    // The child inherits the disposition this process has when it starts.
    struct sigaction ignore {
    }, old{};
    ignore.sa_handler = SIG_IGN;
    if (r.ignored) sigaction(r.sig, &ignore, &old);
    process_handle p = start_mavpack({"-c", "A.MVL", "F.MVL"}, dir.path(), {}, io);
    if (r.ignored) sigaction(r.sig, &old, nullptr);
    const std::string log =
        banner + headline(1, "A.MVL") + "Starting level : 000.\nStarting level : 001.\n" + headline(2, "F.MVL");
    ASSERT_EQ(wait_for_log(p, log), log);
    ASSERT_EQ(kill(p.pid, r.sig), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    lease.release();
    finished f = wait_mavpack(p);
    if (r.ignored) {
      EXPECT_EQ(f.result.status, 0) << f.result.out;
      EXPECT_NE(read_file(dir.file("F.MVL")), second) << "converted";
      EXPECT_EQ(read_file(dir.file("F.bak")), second);
    } else {
      EXPECT_EQ(f.result.status, 128 + r.sig);
      EXPECT_EQ(read_file(dir.file("F.MVL")), second);
      EXPECT_FALSE(file_exists(dir.file("F.bak")));
    }
    for (const std::string& name : list_dir(dir.path())) EXPECT_EQ(name.find(".TMP"), std::string::npos) << name;
  }
}

// A FIFO, a device or a socket is refused at once, without a read or an open
// that waits; a directory fails as it always did. Guarded by an alarm: a
// run that waits in its open ends this test process instead of hanging it.
TEST(SpecialFiles, AreRefusedAtOnceAndADirectoryAsBefore) {
  scratch_dir dir;
  ASSERT_EQ(mkfifo(dir.file("FIFO.MVL").c_str(), 0600), 0);
  const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string sock_path = dir.file("SOCK.MVL");
  ASSERT_LT(sock_path.size(), sizeof addr.sun_path);
  std::memcpy(addr.sun_path, sock_path.c_str(), sock_path.size() + 1);
  ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(mkdir(dir.file("DIR.MVL").c_str(), 0700), 0);
  struct row {
    std::string name;
    std::string reason;  // the -v line
    std::string message;
  };
  const row rows[] = {
      {dir.file("FIFO.MVL"), "Not a regular file (a FIFO)", cannot_open},
      {"/dev/null", "Not a regular file (a character device)", cannot_open},
      {"/dev/zero", "Not a regular file (a character device)", cannot_open},
      {sock_path, "Not a regular file (a socket)", cannot_open},
      {dir.file("DIR.MVL"), "", no_header},
  };
  for (const row& r : rows) {
    for (const char* mode : {"-i", "-c", "-d"}) {
      SCOPED_TRACE(r.name + " " + mode);
      alarm(20);
      const run_result quiet = run_in_process({mode, r.name});
      const run_result verbose = run_in_process({"-v", mode, r.name});
      alarm(0);
      EXPECT_EQ(quiet.out, one_file_run(r.name, r.message, false));
      EXPECT_EQ(quiet.status, 1);
      const std::string line =
          r.reason.empty() ? "read " + r.name + ": Is a directory.\n" : "open " + r.name + ": " + r.reason + ".\n";
      EXPECT_EQ(verbose.out, one_file_run(r.name, line + r.message, false));
    }
  }
  close(sock);
  EXPECT_EQ(list_dir(dir.path()), (std::vector<std::string>{"DIR.MVL", "FIFO.MVL", "SOCK.MVL"}));
}

TEST(Limits, FileSizeLimitFailsThatFileOnly) {
  scratch_dir dir, io;
  bytes big = generated(10, 4, 1 << 20);
  bytes small = generated(2, 5, 100);
  write_file(dir.file("BIG.MVL"), big);
  write_file(dir.file("SMALL.MVL"), small);
  limits lim;
  lim.fsize = 300000;  // the big file's output passes it in its trailing data
  finished f = wait_mavpack(start_mavpack({"-q", "-c", "BIG.MVL", "SMALL.MVL"}, dir.path(), lim, io));
  EXPECT_EQ(f.result.status, 1);
  EXPECT_EQ(f.result.out, banner + headline(1, "BIG.MVL") + "Failed to copy extra data across\n.\n" + file_failed +
                              headline(2, "SMALL.MVL") + summary(2, 1));
  EXPECT_EQ(read_file(dir.file("BIG.MVL")), big);
  EXPECT_FALSE(file_exists(dir.file("BIG.bak")));
  EXPECT_EQ(read_file(dir.file("SMALL.bak")), small);
  EXPECT_LT(read_file(dir.file("SMALL.MVL")).size(), small.size());
}

TEST(Parallel, EightRunsInOneDirectoryAllSucceed) {
  scratch_dir dir, ref, io;
  std::vector<bytes> inputs, expected;
  for (int i = 0; i < 8; ++i) {
    inputs.push_back(generated(20, 100 + static_cast<std::uint32_t>(i), 5000));
    // The result of a lone run of the same file.
    write_file(ref.file("R.MVL"), inputs.back());
    ASSERT_EQ(run_mavpack({"-q", "-c", "R.MVL"}, ref.path()).status, 0);
    expected.push_back(read_file(ref.file("R.MVL")));
    write_file(dir.file(numbered("P%d.MVL", i)), inputs.back());
  }
  std::vector<process_handle> runs;
  for (int i = 0; i < 8; ++i)
    runs.push_back(start_mavpack({"-q", "-c", numbered("P%d.MVL", i)}, dir.path(), {}, io));
  for (auto& p : runs) EXPECT_EQ(wait_mavpack(p).result.status, 0);
  for (int i = 0; i < 8; ++i) {
    std::string stem = dir.file(numbered("P%d", i));
    EXPECT_EQ(read_file(stem + ".MVL"), expected[static_cast<std::size_t>(i)]) << i;
    EXPECT_EQ(read_file(stem + ".bak"), inputs[static_cast<std::size_t>(i)]) << i;
  }
  std::vector<std::string> left;  // no temporary file among them
  for (int i = 0; i < 8; ++i)
    for (const char* ext : {".MVL", ".bak"}) left.push_back(numbered("P%d", i) + ext);
  EXPECT_EQ(list_dir(dir.path()), left);
}

// Many runs converting one file at once: one of them converts it, every
// other one is refused with a message or finds it converted, the backup
// holds the original, and no refused run leaves a temporary file. 50 trials
// of each take a few seconds (10 under the sanitizers); MAVPACK_RACE_TRIALS
// sets another number.
TEST(Parallel, SixteenRunsOnOneFileLoseNothing) {
  const char* env = std::getenv("MAVPACK_RACE_TRIALS");
#if defined(__SANITIZE_ADDRESS__)
  const int default_trials = 10;  // each run starts about 40 times slower
#else
  const int default_trials = 50;
#endif
  const int trials = env != nullptr ? std::atoi(env) : default_trials;
  const bytes input = generated(20, 11, 5000);
  for (bool all : {false, true}) {
    std::vector<std::string> args = {"-c"};
    if (all) args.push_back("-a");
    args.push_back("E1.MVL");
    bytes expected;
    {
      scratch_dir ref;
      write_file(ref.file("E1.MVL"), input);
      ASSERT_EQ(run_mavpack(args, ref.path()).status, 0);
      expected = read_file(ref.file("E1.MVL"));
    }
    int converted_by_one = 0, refused = 0;
    for (int t = 0; t < trials; ++t) {
      SCOPED_TRACE(std::string(all ? "-c -a" : "-c") + ", trial " + std::to_string(t));
      scratch_dir dir, io;
      write_file(dir.file("E1.MVL"), input);
      std::vector<process_handle> runs;
      for (int i = 0; i < 16; ++i) runs.push_back(start_mavpack(args, dir.path(), {}, io));
      int converting = 0;
      for (auto& p : runs) {
        finished f = wait_mavpack(p);
        const std::string& out = f.result.out;
        if (f.result.status == 0) {
          converting += out.find("skipping it") == std::string::npos;
        } else {
          EXPECT_EQ(f.result.status, 1) << out;
          EXPECT_NE(out.find("File Processing failed."), std::string::npos) << out;
          ++refused;
        }
      }
      EXPECT_EQ(converting, 1);
      converted_by_one += converting == 1;
      EXPECT_EQ(read_file(dir.file("E1.MVL")), expected);
      EXPECT_EQ(read_file(dir.file("E1.bak")), input);
      EXPECT_EQ(list_dir(dir.path()), (std::vector<std::string>{"E1.MVL", "E1.bak"}));
    }
    std::printf("%s: %d trials, one conversion in %d, %d runs refused\n", all ? "-c -a" : "-c", trials,
                converted_by_one, refused);
  }
}

TEST(Batch, ThousandFilesUnderALowDescriptorLimitInConstantMemory) {
  scratch_dir dir, io;
  bytes input = generated(1, 9, 0);
  std::vector<std::string> args = {"-q", "-c"};
  for (int i = 0; i < 1000; ++i) {
    args.push_back(numbered("F%04d.MVL", i));
    write_file(dir.file(args.back()), input);
  }
  write_file(dir.file("ONE.MVL"), input);
  limits lim;
  lim.nofile = 32;
  lim.launcher = MAXRSS_BIN;
  finished one = wait_mavpack(start_mavpack({"-q", "-c", "ONE.MVL"}, dir.path(), lim, io));
  ASSERT_EQ(one.result.status, 0);
  finished all = wait_mavpack(start_mavpack(args, dir.path(), lim, io));
  EXPECT_EQ(all.result.status, 0);
  EXPECT_NE(all.result.out.find(summary(1000, 1000)), std::string::npos);
  bytes packed = read_file(dir.file("ONE.MVL"));
  EXPECT_EQ(read_file(dir.file("F0000.MVL")), packed);
  EXPECT_EQ(read_file(dir.file("F0999.MVL")), packed);
  // Nothing accumulates from file to file (a sanitizer's quarantine does).
#if !defined(__SANITIZE_ADDRESS__)
  EXPECT_LT(all.max_rss_kb, one.max_rss_kb + 512) << one.max_rss_kb << " KiB for one file";
  std::printf("peak resident size: %ld KiB for one file, %ld KiB for 1000\n", one.max_rss_kb, all.max_rss_kb);
#endif
}

}  // namespace
