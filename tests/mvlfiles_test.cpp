// The header reader and writer, the queries on a header and the plane read.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "mvlfiles_internal.hpp"
#include "fault_hook.hpp"
#include "fixtures.hpp"
#include "scratch.hpp"

using namespace mavpack;

namespace {

// The static name counts up like an odometer: f0009 becomes f0010, as a digit past 9 goes back to
// 0 and the loop carries into the one before it. The first call uses f0001, and f9999 would wrap
// to f0000.
std::unique_ptr<file_stream> open_bytes(const scratch_dir& dir, const bytes& content) {
  static char name[] = "f0000";
  for (int i = 4; i > 0 && ++name[i] > '9'; --i) name[i] = '0';  // a new name per call
  std::string path = dir.file(name);
  write_file(path, content);
  return file_stream::open_read(path);
}

TEST(Header, RoundTripsThroughPutAndGet) {
  scratch_dir dir;
  filehdr_ptr hdr = make_filehdr();
  ASSERT_TRUE(hdr);
  // The signature is an arbitrary one, as neither the writer nor the reader insists on a certain
  // value; the version is what the reader checks.
  std::memcpy(hdr->sig, "MVQ\0", 4);
  hdr->version = 0x101;
  for (int k = 0; k < max_levels; ++k) {
    MVLMAP& m = hdr->levels[k];
    m.used = k % 3;
    // The unsigned product wraps, so odd levels have the top bit set and even ones do not: level 1
    // gives 0x80000001 and level 2 gives 2. Values this large show that all 32 bits survive.
    m.CRC = 0x80000001u * static_cast<std::uint32_t>(k);
    m.RLEWtag = 0xFFFF0000u + static_cast<std::uint32_t>(k);
    m.MapSpecials = static_cast<std::uint32_t>(k) << 24;
    for (int p = 0; p < 3; ++p) {
      m.planestart[p] = 0x01020304u * static_cast<std::uint32_t>(k + p);
      m.planelength[p] = 0xA0B0C0D0u ^ static_cast<std::uint32_t>(k * p);
    }
    // The name is filled to its last byte with no terminator, so it must be copied as a fixed
    // block and not as a string.
    std::memset(m.Name, 'a' + k % 26, sizeof m.Name);
  }
  {
    auto out = file_stream::create_new(dir.file("h"), 0600);
    ASSERT_TRUE(out);
    ASSERT_TRUE(put_mvl_header(*hdr, *out));
    // Closing writes out what is still buffered, so it has to succeed before the file is read
    // back.
    ASSERT_TRUE(out->close());
  }
  bytes b = read_file(dir.file("h"));
  ASSERT_EQ(b.size(), header_size);
  // Little-endian on disk whatever the host: level 1's CRC 0x80000001.
  EXPECT_EQ((bytes{b.begin() + record_at(1) + mvl_field::CRC, b.begin() + record_at(1) + mvl_field::RLEWtag}),
            (bytes{1, 0, 0, 0x80}));
  auto in = file_stream::open_read(dir.file("h"));
  filehdr_ptr back = get_mvl_header(*in);
  ASSERT_TRUE(back);
  EXPECT_EQ(std::memcmp(back->sig, hdr->sig, 4), 0);
  EXPECT_EQ(back->version, 0x101);
  EXPECT_EQ(std::memcmp(back->levels, hdr->levels, sizeof hdr->levels), 0);
  // The reader stops right behind the last record, where the data after the header begins.
  EXPECT_EQ(in->tell(), header_size);
}

// A record from make_filehdr that nobody has filled in is written as header_size zero bytes,
// signature and version included.
TEST(Header, FreshRecordWritesTheZeroPlaceholder) {
  scratch_dir dir;
  filehdr_ptr hdr = make_filehdr();
  auto out = file_stream::create_new(dir.file("p"), 0600);
  ASSERT_TRUE(put_mvl_header(*hdr, *out));
  ASSERT_TRUE(out->close());
  EXPECT_EQ(read_file(dir.file("p")), bytes(header_size, 0));
}

TEST(Header, ShortOrWrongVersionFilesAreRefused) {
  scratch_dir dir;
  const bytes good = {'M', 'V', 'L', '1', 1, 1, 0, 0};
  // Lengths 0 to 7 cut the file inside the signature or the version. Eight bytes with a good
  // version are enough, as the next test shows.
  for (std::size_t n = 0; n < 8; ++n) {
    auto in = open_bytes(dir, bytes(good.begin(), good.begin() + static_cast<long>(n)));
    EXPECT_FALSE(get_mvl_header(*in)) << n << " bytes";
  }
  // Read as little-endian words these are 0x01000101, 0x00010101 and 1. The first two have the
  // right low half, so a check of only 16 bits would let them through.
  for (const bytes& version : {bytes{1, 1, 0, 1}, bytes{1, 1, 1, 0}, bytes{1, 0, 0, 0}}) {
    bytes b = {'M', 'V', 'L', '1', version[0], version[1], version[2], version[3]};
    auto in = open_bytes(dir, b);
    EXPECT_FALSE(get_mvl_header(*in));
  }
}

TEST(Header, FieldsPastTheEndReadAsMinusOneBytes) {
  scratch_dir dir;
  // Eight bytes: every field of every record lies past the end.
  auto in = open_bytes(dir, {'M', 'V', 0, 0, 1, 1, 0, 0});
  filehdr_ptr hdr = get_mvl_header(*in);
  ASSERT_TRUE(hdr);
  // The value fits bytes read as -1 at the end of the file and joined in pairs: -1 plus -1 times
  // 256 is -257, or 0xFEFF, for each 16-bit half.
  for (const MVLMAP& m : hdr->levels) {
    for (std::uint32_t v : {m.used, m.CRC, m.RLEWtag, m.MapSpecials, m.planestart[0], m.planestart[2],
                            m.planelength[0], m.planelength[2]})
      ASSERT_EQ(v, 0xFEFFFEFFu);
    // Missing name bytes are zero, unlike the numbers. The length is given so that the zeros are
    // compared too.
    ASSERT_EQ(std::string(m.Name, 24), std::string(24, '\0'));
  }
  // Fields cut short keep the bytes that are there.
  struct cut {
    bytes tail;
    std::uint32_t used;
  };
  // A lone low byte 0x11 joined with -1 as the high byte gives 0x11 - 256, or 0xFF11, and the
  // missing upper half stays 0xFEFF. With three bytes the upper half is 0x33 - 256, or 0xFF33.
  for (const cut& c :
       {cut{{0x11, 0x22, 0x33}, 0xFF332211u}, cut{{0x11, 0x22}, 0xFEFF2211u}, cut{{0x11}, 0xFEFFFF11u}}) {
    bytes b = {'M', 'V', 0, 0, 1, 1, 0, 0};
    b.insert(b.end(), c.tail.begin(), c.tail.end());
    auto s = open_bytes(dir, b);
    filehdr_ptr h = get_mvl_header(*s);
    ASSERT_TRUE(h);
    EXPECT_EQ(h->levels[0].used, c.used);
    EXPECT_EQ(h->levels[0].CRC, 0xFEFFFEFFu);
  }
  // A file ending inside a name keeps its first bytes; the rest are zero.
  bytes b(record_at(0) + mvl_field::Name, 0);
  // The length 8 is given because the text holds zero bytes. It sets only the signature and
  // version; the fields up to the name stay zero.
  std::memcpy(b.data(), "MV\0\0\1\1\0\0", 8);
  b.push_back('N');
  b.push_back('m');
  auto s = open_bytes(dir, b);
  filehdr_ptr h = get_mvl_header(*s);
  ASSERT_TRUE(h);
  EXPECT_EQ(std::string(h->levels[0].Name, 24), "Nm" + std::string(22, '\0'));
}

// Levels fill the slots from 0 upwards and the rest stay as make_filehdr left them. The count is
// not checked, so a list must not exceed max_levels.
filehdr_ptr header_with(std::initializer_list<MVLMAP> levels) {
  filehdr_ptr hdr = make_filehdr();
  int k = 0;
  for (const MVLMAP& m : levels) hdr->levels[k++] = m;
  return hdr;
}

// The three starts come before the three lengths, not in pairs; fields not named here are zero.
MVLMAP level(std::uint32_t used, std::uint32_t s0, std::uint32_t s1, std::uint32_t s2, std::uint32_t l0,
             std::uint32_t l1, std::uint32_t l2) {
  MVLMAP m{};
  m.used = used;
  m.planestart[0] = s0;
  m.planestart[1] = s1;
  m.planestart[2] = s2;
  m.planelength[0] = l0;
  m.planelength[1] = l1;
  m.planelength[2] = l2;
  return m;
}

TEST(Queries, IsCompressedLooksAtFull32BitLengths) {
  // In the third level 0x18000 has 0x8000 as its low 16 bits, so a comparison cut to 16 bits would
  // take it for a raw plane.
  auto hdr = header_with({level(1, 0, 0, 0, 0x8000, 0x8000, 0x8000), level(1, 0, 0, 0, 0x8000, 0x8000, 1000),
                          level(1, 0, 0, 0, 0x18000, 0x8000, 0x8000), level(0, 0, 0, 0, 6, 0x8000, 0x8000)});
  EXPECT_FALSE(is_compressed(*hdr, 0));
  EXPECT_TRUE(is_compressed(*hdr, 1));
  EXPECT_TRUE(is_compressed(*hdr, 2));
  EXPECT_TRUE(is_compressed(*hdr, 3));  // `used` is not looked at
}

// True asks whether the used levels are all compressed, false whether they are all raw. With no
// used level both hold. One short plane makes its level compressed, so mixed fails the raw
// question although two of its planes have full length.
TEST(Queries, AllPlanesDoneSkipsEmptySlots) {
  auto none = header_with({level(0, 0, 0, 0, 6, 6, 6)});
  EXPECT_TRUE(all_planes_done(*none, true));
  EXPECT_TRUE(all_planes_done(*none, false));
  auto mixed = header_with({level(1, 0, 0, 0, 6, 0x8000, 0x8000), level(0, 0, 0, 0, 0x8000, 0x8000, 0x8000)});
  EXPECT_TRUE(all_planes_done(*mixed, true));
  EXPECT_FALSE(all_planes_done(*mixed, false));
  auto raw = header_with({level(1, 0, 0, 0, 0x8000, 0x8000, 0x8000), level(0, 0, 0, 0, 6, 6, 6)});
  EXPECT_FALSE(all_planes_done(*raw, true));
  EXPECT_TRUE(all_planes_done(*raw, false));
}

// The greatest start decides, not the greatest end. With starts 6408 and 7000 and lengths 9000 and
// 10 the answer is 7010, although the first plane runs to 15408. On equal starts the earlier plane
// stays, giving 9000 + 10 and not 9500.
TEST(Queries, LastByteIsTheEndOfThePlaneThatStartsLast) {
  struct row {
    const char* what;
    filehdr_ptr hdr;
    // 64 bits wide, as 0xFFFFFFF0 + 0x20 is 0x100000010 and would wrap to 0x10 in 32 bits.
    std::uint64_t expected;
  };
  row rows[] = {
      {"one level", header_with({level(1, 6408, 6508, 6608, 100, 100, 60)}), 6668},
      {"no used level", header_with({level(0, 6408, 6508, 6608, 100, 100, 60)}), 0},
      {"same start: first met wins", header_with({level(1, 9000, 9000, 100, 10, 500, 2)}), 9010},
      {"later start ending earlier decides",
       header_with({level(1, 6408, 100, 100, 9000, 2, 2), level(1, 7000, 100, 100, 10, 2, 2)}), 7010},
      {"empty slot ignored",
       header_with({level(1, 6408, 6508, 6608, 100, 100, 60), level(0, 90000, 0, 0, 10, 0, 0)}), 6668},
      {"start 0 never counts", header_with({level(1, 0, 0, 0, 500, 500, 500)}), 0},
      {"sum does not wrap", header_with({level(1, 0xFFFFFFF0u, 0, 0, 0x20, 0, 0)}), 0x100000010u},
  };
  for (const row& r : rows) EXPECT_EQ(last_mvl_byte(*r.hdr), r.expected) << r.what;
}

int seeks = 0;
// Returning false lets the operation go ahead, so this hook only counts; a hook that returns true
// makes the operation fail.
bool count_seeks(io_op op) {
  if (op == io_op::seek) ++seeks;
  return false;
}

TEST(PlaneRead, ReadsEachPlaneAtItsOwnOffset) {
  // Larger than the stream's buffer, so a plane away from the current
  // position can only be reached by a real seek.
  scratch_dir dir;
  bytes content(3 * raw_plane_size + 100);
  // The i / 251 term breaks the 256-byte period that i * 7 alone would have, so a read from a
  // wrong offset does not match by chance.
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
  auto in = open_bytes(dir, content);
  std::vector<std::uint8_t> buf(raw_plane_size);
  auto matches = [&](std::uint32_t offset, std::uint32_t length) {
    return std::equal(buf.begin(), buf.begin() + length, content.begin() + offset);
  };
  struct step {
    std::uint32_t offset, length;
    int system_seeks;
  };
  // The order matters, as each step starts where the one before it ended. After the second the
  // position is 0x10000, so offset 100 lies behind it; the third ends at 32868, well short of
  // 65586.
  const step steps[] = {
      {0, 0x8000, 0},             // already there
      {0x8000, 0x8000, 0},        // back to back with the last one
      {100, 0x8000, 1},           // behind the position: must seek
      {0x10000 + 50, 0x4000, 1},  // ahead, outside anything buffered
  };
  {
    scoped_fault_hook hook(count_seeks);
    for (const step& st : steps) {
      SCOPED_TRACE(st.offset);
      seeks = 0;
      ASSERT_TRUE(read_mvl_plane(*in, buf.data(), st.offset, st.length));
      EXPECT_TRUE(matches(st.offset, st.length));
      EXPECT_EQ(seeks, st.system_seeks);
    }
  }
  // The file is 98404 bytes long and 0x18000 is 98304, so only 100 of the 200 bytes are there and
  // a partial read counts as failure.
  EXPECT_FALSE(read_mvl_plane(*in, buf.data(), 0x18000, 200)) << "runs past the end";
  EXPECT_FALSE(read_mvl_plane(*in, buf.data(), 10, 0)) << "zero length";
}

TEST(PlaneRead, FailedSeekFailsTheRead) {
  scratch_dir dir;
  // Long enough that offset 150000 lies far from the start, so the read needs a real seek for the
  // hook to fail.
  bytes content(200000, 7);
  auto in = open_bytes(dir, content);
  std::uint8_t buf[16];
  {
    scoped_fault_hook hook([](io_op op) { return op == io_op::seek; });
    EXPECT_FALSE(read_mvl_plane(*in, buf, 150000, 16));
  }
  // A failed seek does not stick to the stream: the same read succeeds once the hook is gone.
  EXPECT_TRUE(read_mvl_plane(*in, buf, 150000, 16));
  EXPECT_EQ(buf[0], 7);
}

TEST(Header, WriteErrorsAreReported) {
  scratch_dir dir;
  filehdr_ptr hdr = make_filehdr();
  auto out = file_stream::create_new(dir.file("w"), 0600);
  scoped_fault_hook hook([](io_op op) { return op == io_op::write; });
  // The header fits the stream's buffer, so the failure may show only at
  // the flush, but it must show there, and stick for later puts.
  put_mvl_header(*hdr, *out);
  EXPECT_FALSE(out->flush());
  EXPECT_TRUE(out->error());
  // The stream's error is kept, so later header writes report failure even if their bytes would
  // fit the buffer.
  EXPECT_FALSE(put_mvl_header(*hdr, *out));
  EXPECT_FALSE(update_mvl_header(*out, *hdr));
}

}  // namespace
