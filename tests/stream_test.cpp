// The buffered stream on its own: every read and write path (inside the
// buffer, around it, straight to the caller's memory) and seeks inside and
// outside the buffer, each checked against the bytes of the file.
#include "stream.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include "fault_hook.hpp"
#include "mvlfiles_internal.hpp"
#include "scratch.hpp"

using namespace mavpack;

namespace {

// Block sizes around the 8 KiB stream buffer and the 32 KiB plane.
const std::size_t block_sizes[] = {1, 2, 4095, 8191, 8192, 8193, 16384, 32767, 32768, 32769, 65536};
// Bytes moved one at a time first, so blocks start at odd places in the buffer.
const std::size_t lead_ins[] = {0, 1, 6408, 8191, 8192};

bytes pattern(std::size_t n) {
  bytes b(n);
  std::uint32_t x = 0x9E3779B9u;
  for (auto& v : b) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    v = static_cast<std::uint8_t>(x);
  }
  return b;
}

TEST(Stream, ReadsEveryBlockSizeAfterEveryLeadIn) {
  scratch_dir dir;
  const bytes data = pattern(150000);
  write_file(dir.file("in"), data);
  for (std::size_t lead : lead_ins) {
    for (std::size_t n : block_sizes) {
      SCOPED_TRACE("lead-in " + std::to_string(lead) + ", block " + std::to_string(n));
      auto s = file_stream::open_read(dir.file("in"));
      ASSERT_TRUE(s);
      bytes got;
      for (std::size_t i = 0; i < lead; ++i) got.push_back(static_cast<std::uint8_t>(s->get_byte()));
      std::vector<std::uint8_t> block(n);
      while (got.size() + n <= data.size()) {
        ASSERT_TRUE(s->read_block(block.data(), n));
        got.insert(got.end(), block.begin(), block.end());
        ASSERT_EQ(s->tell(), got.size());
      }
      // The rest is shorter than a block: the read fails, without the error flag.
      if (got.size() < data.size()) {
        EXPECT_FALSE(s->read_block(block.data(), n));
      }
      EXPECT_FALSE(s->error());
      EXPECT_TRUE(std::equal(got.begin(), got.end(), data.begin()));
    }
  }
}

TEST(Stream, EndOfFileKeepsGivingMinusOneAndIsNoError) {
  scratch_dir dir;
  write_file(dir.file("in"), {1, 2});
  auto s = file_stream::open_read(dir.file("in"));
  ASSERT_TRUE(s);
  EXPECT_EQ(s->get_byte(), 1);
  EXPECT_EQ(s->get_byte(), 2);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(s->get_byte(), -1);
  EXPECT_FALSE(s->error());
  // A seek back clears the end of the file.
  ASSERT_TRUE(s->seek(1));
  EXPECT_EQ(s->get_byte(), 2);
}

TEST(Stream, WritesEveryBlockSizeAfterEveryLeadIn) {
  scratch_dir dir;
  const bytes data = pattern(100000);
  for (std::size_t lead : lead_ins) {
    for (std::size_t n : block_sizes) {
      SCOPED_TRACE("lead-in " + std::to_string(lead) + ", block " + std::to_string(n));
      const std::string path = dir.file("out" + std::to_string(lead) + "-" + std::to_string(n));
      auto s = file_stream::create_new(path, 0600);
      ASSERT_TRUE(s);
      std::size_t done = 0;
      for (; done < lead; ++done) s->put_byte(data[done]);
      while (done + n <= data.size()) {
        ASSERT_TRUE(s->write_block(data.data() + done, n));
        done += n;
        ASSERT_EQ(s->tell(), done);
      }
      for (; done < data.size(); ++done) s->put_byte(data[done]);
      EXPECT_FALSE(s->error());
      ASSERT_TRUE(s->close());
      EXPECT_EQ(read_file(path), data);
    }
  }
}

// Counts the seeks that reach the system, without failing any call.
int system_seeks = 0;
bool count_seeks(io_op op) {
  if (op == io_op::seek) ++system_seeks;
  return false;
}

TEST(Stream, SeeksInsideTheBufferWithoutASystemCallAndOutsideWithOne) {
  scratch_dir dir;
  const bytes data = pattern(100000);
  write_file(dir.file("in"), data);
  auto s = file_stream::open_read(dir.file("in"));
  ASSERT_TRUE(s);
  ASSERT_EQ(s->get_byte(), data[0]);  // the first 8 KiB are now buffered

  struct step {
    std::uint64_t offset;
    int system_calls;  // expected seeks that reach the system
  };
  // Each offset is checked against the file's byte there; the buffer moves
  // only when a seek leaves it, so the expected counts depend on the order.
  const step steps[] = {
      {0, 0},     {100, 0},   {8191, 0},  {8192, 0},  // inside, and the buffer's very end
      {50000, 1}, {50001, 0}, {49999, 1},             // away, then inside the new buffer, then behind it
      {99999, 1}, {0, 1},
  };
  scoped_fault_hook hook(count_seeks);
  for (const step& st : steps) {
    SCOPED_TRACE("offset " + std::to_string(st.offset));
    system_seeks = 0;
    ASSERT_TRUE(s->seek(st.offset));
    EXPECT_EQ(s->tell(), st.offset);
    EXPECT_EQ(s->get_byte(), data[st.offset]);
    // Reading the byte at the buffer's end refills; that is a read, not a seek.
    EXPECT_EQ(system_seeks, st.system_calls);
  }
}

TEST(Stream, WriterSeeksBackToRewriteTheHeader) {
  scratch_dir dir;
  const std::string path = dir.file("out");
  const bytes body = pattern(40000);
  auto s = file_stream::create_new(path, 0600);
  ASSERT_TRUE(s);
  for (std::size_t i = 0; i < header_size; ++i) s->put_byte(0);
  ASSERT_TRUE(s->write_block(body.data(), body.size()));
  ASSERT_TRUE(s->seek(0));
  for (std::size_t i = 0; i < header_size; ++i) s->put_byte(static_cast<std::uint8_t>(i));
  ASSERT_TRUE(s->close());

  const bytes got = read_file(path);
  ASSERT_EQ(got.size(), header_size + body.size());
  for (std::size_t i = 0; i < header_size; ++i) ASSERT_EQ(got[i], static_cast<std::uint8_t>(i)) << i;
  EXPECT_TRUE(std::equal(body.begin(), body.end(), got.begin() + header_size));
}

bool fail_reads(io_op op) { return op == io_op::read; }
bool fail_writes(io_op op) { return op == io_op::write; }

TEST(Stream, AFailedSystemCallSetsTheStickyErrorFlag) {
  scratch_dir dir;
  write_file(dir.file("in"), pattern(100));
  {
    auto s = file_stream::open_read(dir.file("in"));
    ASSERT_TRUE(s);
    {
      scoped_fault_hook hook(fail_reads);
      EXPECT_EQ(s->get_byte(), -1);
    }
    EXPECT_TRUE(s->error());
    EXPECT_EQ(s->get_byte(), -1);  // stays failed once the system works again
  }
  {
    auto s = file_stream::create_new(dir.file("out"), 0600);
    ASSERT_TRUE(s);
    s->put_byte(1);  // buffered: nothing reaches the system yet
    {
      scoped_fault_hook hook(fail_writes);
      EXPECT_FALSE(s->flush());
    }
    EXPECT_TRUE(s->error());
    EXPECT_FALSE(s->write_block("x", 1));
    EXPECT_FALSE(s->close());
  }
}

// The rest of a file copied after some bytes of the output's own, from a
// source that has read ahead: in the kernel, or in blocks where the kernel
// refuses with one of the errors that mean it cannot copy these files.
TEST(Stream, CopiesTheRestOfAFileInTheKernelOrInBlocksAtTheOutputsOffset) {
  scratch_dir dir;
  const bytes src = pattern((3u << 20) + 123);
  write_file(dir.file("in"), src);
  for (int refusal : {0, EXDEV, ENOSYS, EINVAL, EOPNOTSUPP}) {
    for (std::size_t from : {std::size_t{7000}, std::size_t{8192}, src.size() - 50}) {
      SCOPED_TRACE(std::to_string(refusal) + " from " + std::to_string(from));
      std::vector<planned_fault> faults;
      if (refusal != 0) faults.push_back({io_op::copy_range, every_call, refusal});
      auto in = file_stream::open_read(dir.file("in"));
      auto out = file_stream::create_new(dir.file("out"), 0600);
      ASSERT_TRUE(in && out);
      bytes head(6408);
      ASSERT_TRUE(in->read_block(head.data(), head.size()));  // reads ahead to 8192
      ASSERT_TRUE(in->seek(from));
      out->put_byte('<');
      {
        fault_plan plan(faults);
        ASSERT_TRUE(out->copy_from(*in, src.size() - from));
        if (refusal == 0 && from < src.size() - 50) {
          EXPECT_GT(plan.calls().at(io_op::copy_range), 0);
        }
      }
      EXPECT_EQ(out->tell(), 1 + src.size() - from);
      EXPECT_EQ(in->get_byte(), -1);  // the source is at its end
      out->put_byte('>');
      ASSERT_TRUE(out->close());
      bytes want{'<'};
      want.insert(want.end(), src.begin() + static_cast<std::ptrdiff_t>(from), src.end());
      want.push_back('>');
      EXPECT_TRUE(read_file(dir.file("out")) == want);
      ASSERT_EQ(::unlink(dir.file("out").c_str()), 0);
    }
  }
}

TEST(Stream, ACopyThatFailsIsAFailedWriteAndOnePastTheEndFails) {
  scratch_dir dir;
  write_file(dir.file("in"), pattern(100000));
  {
    auto in = file_stream::open_read(dir.file("in"));
    auto out = file_stream::create_new(dir.file("out"), 0600);
    ASSERT_TRUE(in && out);
    fault_plan plan({{io_op::copy_range, 1, EIO}});
    EXPECT_FALSE(out->copy_from(*in, 100000));
    EXPECT_TRUE(out->error());
    ASSERT_NE(out->failure().call, nullptr);
    EXPECT_STREQ(out->failure().call, "write");
    EXPECT_EQ(out->failure().err, EIO);
  }
  for (int refusal : {0, EXDEV}) {
    auto in = file_stream::open_read(dir.file("in"));
    auto out = file_stream::create_new(dir.file("out" + std::to_string(refusal)), 0600);
    ASSERT_TRUE(in && out);
    std::vector<planned_fault> faults;
    if (refusal != 0) faults.push_back({io_op::copy_range, every_call, refusal});
    fault_plan plan(faults);
    EXPECT_FALSE(out->copy_from(*in, 100001)) << refusal;
  }
}

}  // namespace
