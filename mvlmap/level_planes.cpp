/*
 * Opens a level file for reading and unpacks the planes of one level into 16-bit words.
 * open_level_file hands over a header that owns its stream and knows the file's size;
 * read_level_planes needs both, to check each plane's place and to read it. Opening fails as a
 * whole, while a bad plane is only marked with its problem.
 */
#include "level_planes.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "rle.hpp"
#include "stream.hpp"

bool open_level_file(const std::string& path, level_file* out, std::string* err) {
  open_failure why;
  std::unique_ptr<file_stream> stream = file_stream::open_read(path, &why);
  if (!stream && why.special != nullptr) {
    *err = path + ": is " + why.special;
    return false;
  }
  struct stat st {};
  // errno belongs to sys_fstat and counts only if the stream opened; otherwise the reason is in
  // why.err.
  if (!stream || sys_fstat(stream->fd(), &st) != 0) {
    *err = path + ": cannot open: " + std::strerror(stream ? errno : why.err);
    return false;
  }
  if (S_ISDIR(st.st_mode)) {
    *err = path + ": is a directory";
    return false;
  }
  filehdr_ptr hdr = get_mvl_header(*stream);
  if (!hdr) {
    *err = path + ": not a level file (no header of version 257)";
    return false;
  }
  // Two characters are enough, so "MVL1" passes and so does any other ending.
  if (std::strncmp(hdr->sig, "MV", 2) != 0) {
    *err = path + ": not a level file (signature does not begin with \"MV\")";
    return false;
  }
  // *out is filled only after every check, so a failed opening leaves it unchanged.
  hdr->stream = std::move(stream);
  hdr->file_size = static_cast<std::uint64_t>(st.st_size);
  out->path = path;
  out->hdr = std::move(hdr);
  return true;
}

bool level_planes::all_ok() const {
  for (const plane_data& p : planes)
    if (!p.ok) return false;
  return true;
}

// p must be 0, 1 or 2, for W, S and I.
char plane_letter(int p) { return "WSI"[p]; }

std::string plane_problem_text(plane_check check) {
  std::string text = plane_check_message(check);
  const std::string opening = "Data plane ";
  if (text.compare(0, opening.size(), opening) == 0) text.erase(0, opening.size());
  return text;
}

// A plane that fails keeps ok false and gets a problem text, and the loop goes on to the next one.
// lvl is used as an index unchecked.
level_planes read_level_planes(level_file& file, int lvl) {
  filehdr& hdr = *file.hdr;
  level_planes result;
  result.level = lvl;
  const MVLMAP& m = hdr.levels[lvl];
  std::vector<std::uint8_t> stored(raw_plane_size);
  std::vector<std::uint8_t> raw(raw_plane_size);
  for (int p = 0; p < num_planes; ++p) {
    plane_data& out = result.planes[p];
    const unsigned failed = failed_plane_checks(m, p, hdr.file_size);
    if (failed != 0) {
      // failed has one bit per check, and the lowest set bit supplies the text: 0110 reports check
      // 1 alone.
      for (int c = 0; c < num_plane_checks; ++c)
        if (failed & (1u << c)) {
          out.problem = plane_problem_text(static_cast<plane_check>(c));
          break;
        }
      continue;
    }
    const std::uint32_t length = m.planelength[p];
    if (!read_mvl_plane(*hdr.stream, stored.data(), m.planestart[p], length)) {
      out.problem = "cannot be read";
      continue;
    }
    // A plane stored at full size is not compressed. Swapping avoids a copy, and both buffers keep
    // their size for the next plane.
    if (length == raw_plane_size) {
      raw.swap(stored);
    } else if (!RLEW_Expand(stored.data(), raw.data(), static_cast<std::uint16_t>(length),
                            static_cast<std::uint16_t>(raw_plane_size),
                            static_cast<std::uint16_t>(m.RLEWtag & 0xFFFF))) {
      char tag[8];
      std::snprintf(tag, sizeof tag, "%04x", static_cast<unsigned>(m.RLEWtag & 0xFFFF));
      out.problem = std::string("does not expand to 32768 bytes with tag ") + tag;
      continue;
    }
    // Bytes are paired low first: 34 12 becomes 0x1234.
    out.words.resize(plane_words);
    for (std::uint32_t i = 0; i < plane_words; ++i)
      out.words[i] = static_cast<std::uint16_t>(raw[2 * i] | raw[2 * i + 1] << 8);
    out.ok = true;
  }
  return result;
}
