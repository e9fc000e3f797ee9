#include "listing.hpp"

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

using namespace mavpack;

namespace {

// Printable ASCII and white space, plus 0x80..0x90; a NUL ends the text.
bool is_printable(const unsigned char* str) {
  for (; *str != 0; ++str) {
    unsigned c = *str;
    bool ok = (c >= 0x20 && c <= 0x7E) || (c >= 0x09 && c <= 0x0D) || (c >= 0x80 && c <= 0x90);
    if (!ok) return false;
  }
  return true;
}

// The preview shows at most this much of the trailing data.
constexpr std::size_t preview_size = 2048;

}  // namespace

void desc_mvl(const filehdr& hdr, const console_printer& out) {
  for (int lvl = 0; lvl < max_levels; ++lvl) {
    const MVLMAP& m = hdr.levels[lvl];
    if (!level_used(m)) continue;
    std::printf("Level: %03d CRC      RLETag   Specials Compr Name\n", lvl);
    const std::string name = out.shown(level_name(m));
    std::printf("           %08lx %08lx %08lx %s ", static_cast<unsigned long>(m.CRC),
                static_cast<unsigned long>(m.RLEWtag), static_cast<unsigned long>(m.MapSpecials),
                is_compressed(hdr, lvl) ? "Yes  " : "No   ");
    std::fwrite(name.data(), 1, name.size(), stdout);
    std::fputs("\n", stdout);
    std::fputs("           ", stdout);
    for (int p = 0; p < num_planes; ++p)
      std::printf("%c %08lx %08lx ", plane_letters[p], static_cast<unsigned long>(m.planestart[p]),
                  static_cast<unsigned long>(m.planelength[p]));
    std::fputs("\n", stdout);
  }
}

bool desc_extra(filehdr& in, const console_printer& out) {
  std::uint64_t extra = in.file_size - last_mvl_byte(in);
  if (extra == 0) return true;
  if (extra > preview_size) extra = preview_size;
  // One byte more for the NUL that ends is_printable's look; a NUL inside
  // the data ends it earlier, and what follows is shown unchecked.
  unsigned char buffer[preview_size + 1];
  if (!in.stream->seek(last_mvl_byte(in)) || !in.stream->read_block(buffer, extra)) return false;
  std::fputs("\nExtra data after levels:\n", stdout);
  buffer[extra] = 0;
  if (is_printable(buffer)) {
    const std::string text = out.shown(std::string_view(reinterpret_cast<const char*>(buffer), extra));
    std::fwrite(text.data(), 1, text.size(), stdout);
  } else {
    std::fputs("Is not printable text\n", stdout);
  }
  return true;
}
