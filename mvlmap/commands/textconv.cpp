// mvlmap textconv: a level file as lines of text (textconv.hpp), written
// straight into one large buffer with a table of hex digits, since a file of
// 100 levels is some 25 MB of text.
#include "commands/textconv.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <CLI/CLI.hpp>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "commands/commands.hpp"
#include "commands/info.hpp"
#include "mavpack/level_file.hpp"
#include "mavpack/level_name.hpp"
#include "support/library_reporter.hpp"

using namespace mavpack;

namespace mvlmap {

namespace {

// Two lower-case hex digits for each byte value.
constexpr std::array<char, 512> hex_pairs = [] {
  // The digits of byte b stand at 2 * b and 2 * b + 1: for 0x3A that is 116 and 117, holding '3'
  // and 'a'. Built at compile time, so word_digits() can rely on it whenever it first runs.
  std::array<char, 512> t{};
  constexpr char digits[] = "0123456789abcdef";
  for (int b = 0; b < 256; ++b) {
    t[2 * b] = digits[b >> 4];
    t[2 * b + 1] = digits[b & 15];
  }
  return t;
}();

// The four digits of every word, for the rows, which are nearly all of the
// text.
const std::array<std::array<char, 4>, 65536>& word_digits() {
  // Filled on the first call and kept for the rest of the run. It takes 256 KB, so it is built on
  // the heap and not on the stack. The high byte comes first: word 0x01AF becomes "01af".
  static const auto table = [] {
    auto t = std::make_unique<std::array<std::array<char, 4>, 65536>>();
    for (std::size_t w = 0; w < t->size(); ++w) {
      std::memcpy((*t)[w].data(), &hex_pairs[2 * (w >> 8)], 2);
      std::memcpy((*t)[w].data() + 2, &hex_pairs[2 * (w & 0xFF)], 2);
    }
    return t;
  }();
  return *table;
}

// Bytes of trailing data shown on one line; the last line may hold fewer.
constexpr std::size_t trailing_line = 32;

// The text so far, handed to out in pieces of about a megabyte.
class text_buffer {
 public:
  // The reserve is a starting size, not a limit: rows are added a whole plane at a time between
  // flushes, and the string grows when it must.
  explicit text_buffer(const text_out& out) : out_(out) { buf_.reserve(flush_size + row_room); }
  void put(std::string_view s) { buf_.append(s); }
  void put(char c) { buf_.push_back(c); }
  void byte(std::uint8_t b) { buf_.append(&hex_pairs[2 * b], 2); }
  // Always eight digits, high byte first, so the field has a fixed width: 257 gives 0x00000101.
  void hex32(std::uint32_t v) {
    put("0x");
    for (int shift = 24; shift >= 0; shift -= 8) byte(static_cast<std::uint8_t>(v >> shift));
  }
  // Two digits with a leading zero, 7 as "07"; this holds for slots 0 to 99.
  void slot(int lvl) {
    put(static_cast<char>('0' + lvl / 10));
    put(static_cast<char>('0' + lvl % 10));
  }
  // A plane's row y: "NN P RRR:" and its 128 words.
  void row(int lvl, char letter, int y, const std::uint16_t* words) {
    // The buffer grows by a whole row at once and is then filled through a pointer, without a size
    // check for each character. What is written must match row_room exactly: 9 characters of
    // prefix, 5 for each word and the line feed, 650 for 128 words. A change to the line's format
    // has to change row_room too. resize() may move the text, so the pointer is taken after it.
    const std::size_t at = buf_.size();
    buf_.resize(at + row_room);
    char* o = buf_.data() + at;
    *o++ = static_cast<char>('0' + lvl / 10);
    *o++ = static_cast<char>('0' + lvl % 10);
    *o++ = ' ';
    *o++ = letter;
    *o++ = ' ';
    *o++ = static_cast<char>('0' + y / 100);
    *o++ = static_cast<char>('0' + y / 10 % 10);
    *o++ = static_cast<char>('0' + y % 10);
    *o++ = ':';
    const auto& digits = word_digits();
    for (int x = 0; x < map_side; ++x) {
      *o = ' ';
      std::memcpy(o + 1, digits[words[x]].data(), 4);
      o += 5;
    }
    *o = '\n';
  }
  // "trailing OOOOOOOO: HEX" for n bytes from offset on.
  void trailing(std::uint64_t offset, const std::uint8_t* data, std::size_t n) {
    put("trailing ");
    bool digits = false;
    // Leading zero bytes are left out, but the low four bytes are always written, so the offset
    // has at least eight digits: 0x20 gives 00000020, and 0x100000000 gives 0100000000.
    for (int shift = 56; shift >= 0; shift -= 8) {
      const auto b = static_cast<std::uint8_t>(offset >> shift);
      if (b != 0 || shift < 32) digits = true;
      if (digits) byte(b);
    }
    put(':');
    put(' ');
    for (std::size_t i = 0; i < n; ++i) byte(data[i]);
    put('\n');
  }
  // Hands the text on once it is large, or now with force.
  bool flush(bool force = false) {
    // Once out has refused a piece, ok_ stays false: later text is dropped without calling out
    // again, and every later flush returns false. Callers may therefore ignore the result in the
    // middle and look only at the last, forced flush.
    if (buf_.empty() || (!force && buf_.size() < flush_size)) return ok_;
    if (ok_ && !out_(buf_)) ok_ = false;
    buf_.clear();
    return ok_;
  }

 private:
  // The exact length of one row's line, which row() relies on.
  static constexpr std::size_t row_room = 9 + 5 * map_side + 1;
  static constexpr std::size_t flush_size = std::size_t{1} << 20;
  // Held by reference, so the callable must outlive this buffer.
  const text_out& out_;
  std::string buf_;
  bool ok_ = true;
};

// Bytes from 0x80 up fail whether char is signed (negative, below 0x20) or unsigned (above 0x7E).
bool printable(char c) { return c >= 0x20 && c < 0x7F; }

// Printable ASCII and then NULs alone: the text says it all.
bool field_shows_itself(const char* field, std::size_t n) {
  // Both runs together must reach the end of the field. "AB" followed by NULs passes, as does a
  // field of NULs alone; "AB", a NUL and then "C" stops at the "C" and fails, so the hex is
  // written.
  std::size_t i = 0;
  while (i < n && printable(field[i])) ++i;
  while (i < n && field[i] == '\0') ++i;
  return i == n;
}

// "TEXT" as info quotes it, and the field in hex unless that says it all.
void quoted_field(text_buffer& t, const std::string& text, const char* field, std::size_t n) {
  t.put(json_line(nlohmann::ordered_json(text)));
  if (field_shows_itself(field, n)) return;
  t.put(" hex ");
  for (std::size_t i = 0; i < n; ++i) t.byte(static_cast<std::uint8_t>(field[i]));
}

std::string fault_id(const plane_data& p) {
  switch (p.fault) {
    case plane_fault::none: return "none";
    case plane_fault::failed_check: return plane_check_id(p.check);
    case plane_fault::unreadable: return "unreadable";
    case plane_fault::bad_stream: return "bad_stream";
  }
  return "unknown";
}

void level_lines(text_buffer& t, level_file& file, int lvl) {
  const MVLMAP& m = file.level(lvl);
  t.slot(lvl);
  t.put(" name ");
  quoted_field(t, level_name_utf8(m), m.Name, name_size);
  t.put(" specials ");
  t.hex32(m.MapSpecials);
  t.put(" crc ");
  t.hex32(m.CRC);
  t.put('\n');
  t.slot(lvl);
  t.put(" stored");
  for (int p = 0; p < num_planes; ++p) {
    t.put(' ');
    t.put(plane_letter(p));
    t.put(plane_stored_raw(m, p) ? " raw" : " compressed");
  }
  t.put(" tag ");
  t.hex32(m.RLEWtag);
  t.put('\n');
  // Read after the name and stored lines are put, since those need only the level's header and
  // appear even when every plane has a fault.
  const level_planes planes = read_level_planes(file, lvl);
  for (int p = 0; p < num_planes; ++p) {
    const plane_data& d = planes.planes[p];
    if (!d.ok) {
      t.slot(lvl);
      t.put(' ');
      t.put(plane_letter(p));
      t.put(" fault: " + fault_id(d) + "\n");
      continue;
    }
    for (int y = 0; y < map_side; ++y)
      t.row(lvl, plane_letter(p), y, &d.words[static_cast<std::size_t>(y) * map_side]);
    // Flushing after each plane keeps the buffer to about a megabyte and one plane, however many
    // levels the file has.
    t.flush();
  }
}

textconv_result failed(std::string line) {
  textconv_result r;
  r.lines.push_back(std::move(line));
  return r;
}

std::string system_words(const char* call, int err) { return std::string(call) + ": " + std::strerror(err); }

// The trailing data in large reads, 32 bytes a line.
bool trailing_lines(text_buffer& t, level_file& file, std::string* why) {
  // The offsets written count from the start of the trailing data, not of the file. The chunk size
  // is a multiple of 32, so only the very last line can be short: 40 bytes give a line of 32 and
  // one of 8.
  const std::uint64_t length = file.trailing().length;
  std::vector<char> chunk(std::size_t{1} << 20);
  for (std::uint64_t from = 0; from < length;) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), length - from));
    int err = 0;
    // err stays 0 when the failure has no system error behind it, and the message then ends
    // without a reason.
    if (!file.read_trailing(from, n, chunk.data(), &err)) {
      *why = file.path() + ": cannot read the trailing data" + (err ? ": " + std::string(std::strerror(err)) : "");
      return false;
    }
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(chunk.data());
    for (std::size_t i = 0; i < n; i += trailing_line)
      t.trailing(from + i, bytes + i, std::min(trailing_line, n - i));
    from += n;
    t.flush();
  }
  return true;
}

// A file with no level file's header: a line that says so, then its bytes.
textconv_result no_level_file(const std::string& path, const char* id, text_buffer& t) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return failed(path + ": " + system_words("open", errno));
  t.put(std::string("not a MAVORN level file: ") + id + "\n");
  std::vector<std::uint8_t> chunk(std::size_t{1} << 20);
  std::uint64_t offset = 0;
  for (;;) {
    const ssize_t n = ::read(fd, chunk.data(), chunk.size());
    // A signal interrupted the read before any data came; the same read is tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Saved first, because close() may change errno.
      const int err = errno;
      ::close(fd);
      return failed(path + ": " + system_words("read", err));
    }
    // End of file. An empty file gives the heading line alone.
    if (n == 0) break;
    // Reads of a regular file return whole requests until its end.
    for (std::size_t i = 0; i < static_cast<std::size_t>(n); i += trailing_line)
      t.trailing(offset + i, chunk.data() + i, std::min(trailing_line, static_cast<std::size_t>(n) - i));
    offset += static_cast<std::uint64_t>(n);
    t.flush();
  }
  ::close(fd);
  textconv_result r;
  r.ok = t.flush(true);
  if (!r.ok) r.lines.push_back("standard output: write error");
  return r;
}

}  // namespace

textconv_result textconv(const textconv_request& r, const text_out& out) {
  null_reporter quiet;  // the fault is worded here
  level_file_opening opened = open_level_file(r.file, quiet);
  text_buffer t(out);
  // Only a missing header or signature turns into a dump of the bytes; any other fault, such as a
  // file that cannot be opened, gives a message and no text.
  if (!opened.file) {
    if (opened.fault == opening_fault::no_header) return no_level_file(r.file, "no_header", t);
    if (opened.fault == opening_fault::no_signature) return no_level_file(r.file, "no_signature", t);
    return failed(r.file + ": " + fact_words::opening_words(opened));
  }
  level_file& file = *opened.file;
  const mvl_header& hdr = file.header();
  t.put("MAVORN level file signature ");
  // The length is passed explicitly, so the whole field is taken and no closing NUL is needed.
  quoted_field(t, latin1_to_utf8(std::string_view(hdr.sig, sizeof hdr.sig)), hdr.sig, sizeof hdr.sig);
  t.put(" version " + std::to_string(hdr.version) + "\n");
  for (int lvl : file.used_levels()) level_lines(t, file, lvl);
  std::string why;
  if (!trailing_lines(t, file, &why)) {
    // The lines gathered before the failed read are still handed on. The result is not looked at,
    // since the command fails either way.
    t.flush(true);
    return failed(why);
  }
  textconv_result result;
  result.ok = t.flush(true);
  if (!result.ok) result.lines.push_back("standard output: write error");
  return result;
}

subcommand textconv_command() {
  return {"textconv",
          "Write a level file as lines of text, a line for each row of each plane (for git's diff.textconv)",
          [](CLI::App& sub) -> command_run {
            auto r = std::make_shared<textconv_request>();
            sub.add_option("FILE", r->file, "Level file")->required();
            return [r] {
              const textconv_result out = textconv(*r, [](std::string_view text) {
                // Flushed with each piece, so that a write error shows up at the piece it belongs
                // to and not only at exit.
                return std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && std::fflush(stdout) == 0;
              });
              return report_result(out);
            };
          }};
}

}  // namespace mvlmap
