// Every system call of a conversion run failing in turn: whatever fails, a
// file is either converted completely (old content under ".bak") or left
// exactly as it was, each failure is reported once, and the run goes on.
#include <gtest/gtest.h>

#include <map>

#include "stream.hpp"
#include "test_support.hpp"

namespace {

io_op fault_op;
int fault_at = 0;  // fail the fault_at-th call of fault_op; 0: none
std::map<io_op, int> calls;

bool fault_hook(io_op op) {
  int n = ++calls[op];
  return op == fault_op && n == fault_at;
}

const char* name_of(io_op op) { return io_op_name(op); }

std::size_t count_of(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

fixture level_file(std::uint32_t seed) {
  fixture f;
  for (int slot : {0, 1}) {
    fixture_level l;
    l.slot = slot;
    for (int p = 0; p < 3; ++p) l.planes[p] = raw_plane(seed + static_cast<std::uint32_t>(3 * slot + p));
    f.levels.push_back(l);
  }
  f.trailing = bytes(70000, 'e');  // three blocks of trailing data
  return f;
}

TEST(Faults, EveryCallFailingInTurnLosesNothing) {
  const bytes a = build_file(level_file(1));
  const bytes b = build_file(level_file(50));
  bytes a_packed, b_packed;
  std::map<io_op, int> clean_calls;
  for (const char* mode : {"-c", "-d"}) {
    {
      // A clean run tells what the converted files look like and how many
      // calls of each kind a run makes.
      scratch_dir dir;
      write_file(dir.file("A.MVL"), a);
      write_file(dir.file("B.MVL"), b);
      if (std::string(mode) == "-d") {
        write_file(dir.file("A.MVL"), a_packed);
        write_file(dir.file("B.MVL"), b_packed);
      }
      calls.clear();
      fault_at = 0;
      set_io_fault_hook(fault_hook);
      run_result r = run_in_process({"-q", mode, dir.file("A.MVL"), dir.file("B.MVL")});
      set_io_fault_hook(nullptr);
      ASSERT_EQ(r.status, 0) << r.out;
      clean_calls = calls;
      if (std::string(mode) == "-c") {
        a_packed = read_file(dir.file("A.MVL"));
        b_packed = read_file(dir.file("B.MVL"));
      } else {
        ASSERT_EQ(read_file(dir.file("A.MVL")), a);
        ASSERT_EQ(read_file(dir.file("B.MVL")), b);
      }
    }
    const bool compress = std::string(mode) == "-c";
    const bytes& a_in = compress ? a : a_packed;
    const bytes& b_in = compress ? b : b_packed;
    const bytes& a_out = compress ? a_packed : a;
    const bytes& b_out = compress ? b_packed : b;
    int injected = 0;
    for (auto [op, total] : clean_calls) {
      for (int n = 1; n <= total; ++n) {
        SCOPED_TRACE(std::string(mode) + " " + name_of(op) + " #" + std::to_string(n));
        scratch_dir dir;
        write_file(dir.file("A.MVL"), a_in);
        write_file(dir.file("B.MVL"), b_in);
        calls.clear();
        fault_op = op;
        fault_at = n;
        set_io_fault_hook(fault_hook);
        run_result r = run_in_process({"-q", mode, dir.file("A.MVL"), dir.file("B.MVL")});
        set_io_fault_hook(nullptr);
        ++injected;
        int failed = 0;
        struct { const char* name; const bytes& in; const bytes& out; } files[] = {
            {"A", a_in, a_out}, {"B", b_in, b_out}};
        for (auto& f : files) {
          bytes now = read_file(dir.file(std::string(f.name) + ".MVL"));
          if (now == f.out) {
            EXPECT_EQ(read_file(dir.file(std::string(f.name) + ".bak")), f.in) << f.name;
          } else {
            EXPECT_EQ(now, f.in) << f.name << ": neither converted nor unchanged\n" << r.out;
            ++failed;
          }
        }
        EXPECT_LE(failed, 1) << "one fault fails one file at most\n" << r.out;
        EXPECT_EQ(count_of(r.out, "File Processing failed."), static_cast<std::size_t>(failed)) << r.out;
        EXPECT_EQ(r.status, failed ? 1 : 0);
      }
    }
    // The sweep covered the steps that matter most.
    for (io_op op : {io_op::open, io_op::read, io_op::write, io_op::fsync, io_op::close, io_op::rename})
      EXPECT_GT(clean_calls[op], 0) << name_of(op);
    std::printf("%s: %d faults injected\n", mode, injected);
  }
}

}  // namespace
