#include "convert.hpp"

#include <cstring>
#include <memory>
#include <new>
#include <utility>

#include "level_replace_internal.hpp"
#include "level_write.hpp"
#include "messages.hpp"
#include "rle/internal.hpp"

namespace mavpack {

namespace {

// What the plane operations of one conversion share.
struct job {
  const convert_settings& settings;
  reporter& rep;
};

// Folds bytes into the level's check value when asked to.
void update_crc(const job& j, filehdr& hdr, const std::uint8_t* buff, std::uint32_t size, int lvl) {
  if (!j.settings.crc) return;
  hdr.levels[lvl].CRC = fold_check_value(hdr.levels[lvl].CRC, buff, size);
}

bool read_1_plane(const job& j, const filehdr& in, int lvl, int plane, std::uint8_t* rbuff) {
  const MVLMAP& m = in.levels[lvl];
  if (j.rep.wants(event_kind::reading_plane)) {
    event e;
    e.kind = event_kind::reading_plane;
    e.slot = lvl;
    e.plane = plane;
    e.size = m.planelength[plane];
    e.offset = m.planestart[plane];
    say(j.rep, std::move(e));
  }
  return read_mvl_plane(*in.stream, rbuff, m.planestart[plane], m.planelength[plane]);
}

// Without an output stream the record is copied whole (empty slots keep the
// input's plane fields). With one, the plane is about to be written at the
// stream's end and gets the provisional raw length.
void copy_level_header(const job& j, const filehdr& in, filehdr& out, int lvl, int plane, file_stream* ofd) {
  const MVLMAP& src = in.levels[lvl];
  MVLMAP& dst = out.levels[lvl];
  if (ofd != nullptr) {
    dst.planestart[plane] = static_cast<std::uint32_t>(ofd->tell());
    dst.planelength[plane] = raw_plane_size;
  } else {
    std::memcpy(dst.planestart, src.planestart, sizeof dst.planestart);
    std::memcpy(dst.planelength, src.planelength, sizeof dst.planelength);
  }
  dst.used = src.used;
  dst.CRC = src.CRC;
  dst.RLEWtag = src.RLEWtag;
  dst.MapSpecials = src.MapSpecials;
  std::memcpy(dst.Name, src.Name, sizeof dst.Name);
  if (level_used(src)) {
    dst.RLEWtag = recorded_rlewtag(dst.RLEWtag);
    // Restarted before every plane, so the stored value covers the last
    // plane only; files written so far rely on that.
    if (j.settings.crc) dst.CRC = 0;
  }
}

bool verify_plane(const job& j, const filehdr& out, int lvl, int plane, std::uint16_t newsize,
                  const std::uint8_t* rbuff, const std::uint8_t* wbuff, std::uint8_t* vbuff) {
  if (!compressed_plane_reads_back(wbuff, newsize, rbuff, stream_tag(out.levels[lvl]), vbuff, lvl, plane, j.rep))
    return false;
  say_at(j.rep, event_kind::verify_succeeded, lvl, plane);
  return true;
}

// Appends the plane's bytes at its recorded length; on success folds them
// into the check value.
bool write_plane(const job& j, filehdr& out, int lvl, int plane, const std::uint8_t* data) {
  std::uint32_t length = out.levels[lvl].planelength[plane];
  if (!out.stream->write_block(data, length)) return false;
  update_crc(j, out, data, length, lvl);
  out.stream->flush();
  return true;
}

bool compress_plane(const job& j, const filehdr& in, filehdr& out, int lvl, int plane, std::uint8_t* rbuff,
                    std::uint8_t* wbuff, std::uint8_t* vbuff) {
  const std::uint32_t stored = in.levels[lvl].planelength[plane];
  const std::uint16_t tag = stream_tag(out.levels[lvl]);
  MVLMAP& dst = out.levels[lvl];
  bool res = true;
  const std::uint8_t* data = rbuff;
  if (!stored_raw(stored)) {
    say_at(j.rep, event_kind::plane_already_compressed, lvl, plane);
    // Copied as stored, byte for byte, damaged or not: the tool changes only
    // what it converts.
    if (stream_tag(in.levels[lvl]) == tag) {
      dst.planelength[plane] = stored;
      return write_plane(j, out, lvl, plane, rbuff);
    }
    // The level is recorded with another tag than the stream was made with:
    // expand it and compress it again, so it reads back with the new tag.
    if (!RLEW_Expand(rbuff, vbuff, static_cast<std::uint16_t>(stored), raw_plane_size,
                     stream_tag(in.levels[lvl]))) {
      say_at(j.rep, event_kind::decompress_failed, lvl, plane);
      return false;
    }
    std::memcpy(rbuff, vbuff, raw_plane_size);
  } else {
    say_at(j.rep, event_kind::plane_needs_compressing, lvl, plane);
  }
  std::uint16_t newsize = 0;
  if (RLEW_Compress(rbuff, wbuff, raw_plane_size, tag, &newsize)) {
    if (j.rep.wants(event_kind::compressed_to)) {
      event e;
      e.kind = event_kind::compressed_to;
      e.slot = lvl;
      e.plane = plane;
      e.size = newsize;
      say(j.rep, std::move(e));
    }
    dst.planelength[plane] = newsize;
    res = verify_plane(j, out, lvl, plane, newsize, rbuff, wbuff, vbuff);
    data = wbuff;
  } else {
    say_at(j.rep, event_kind::compress_failed, lvl, plane);
    dst.planelength[plane] = raw_plane_size;
    data = rbuff;
  }
  // Written even after a failed verification; the level fails all the same.
  if (!write_plane(j, out, lvl, plane, data)) res = false;
  return res;
}

bool decompress_plane(const job& j, const filehdr& in, filehdr& out, int lvl, int plane, std::uint8_t* rbuff,
                      std::uint8_t* wbuff) {
  const std::uint32_t stored = in.levels[lvl].planelength[plane];
  const std::uint8_t* data = rbuff;
  if (stored_raw(stored)) {
    say_at(j.rep, event_kind::plane_already_decompressed, lvl, plane);
  } else {
    say_at(j.rep, event_kind::plane_needs_decompressing, lvl, plane);
    // wbuff is not written out when this fails, so one pass will do.
    if (!RLEW_ExpandOnePass(rbuff, wbuff, static_cast<std::uint16_t>(stored), raw_plane_size,
                            stream_tag(in.levels[lvl]))) {
      say_at(j.rep, event_kind::decompress_failed, lvl, plane);
      return false;
    }
    data = wbuff;
  }
  out.levels[lvl].planelength[plane] = raw_plane_size;
  return write_plane(j, out, lvl, plane, data);
}

bool process_level(const job& j, const filehdr& in, filehdr& out, int lvl, std::uint8_t* rbuff,
                   std::uint8_t* wbuff, std::uint8_t* vbuff) {
  bool res = true;
  for (int plane = 0; plane < num_planes && res; ++plane) {
    if (!read_1_plane(j, in, lvl, plane, rbuff)) return false;
    copy_level_header(j, in, out, lvl, plane, out.stream.get());
    if (j.settings.mode == convert_mode::compress)
      res = compress_plane(j, in, out, lvl, plane, rbuff, wbuff, vbuff);
    else
      res = decompress_plane(j, in, out, lvl, plane, rbuff, wbuff);
  }
  return res;
}

}  // namespace

bool process_levels(const filehdr& in, filehdr& out, const convert_settings& settings, reporter& rep) {
  const job j{settings, rep};
  // All three are attempted even when one fails; unique_ptr frees them on
  // every path.
  std::unique_ptr<std::uint8_t[]> rbuff(new (std::nothrow) std::uint8_t[raw_plane_size]);
  std::unique_ptr<std::uint8_t[]> wbuff(new (std::nothrow) std::uint8_t[raw_plane_size]);
  std::unique_ptr<std::uint8_t[]> vbuff(new (std::nothrow) std::uint8_t[raw_plane_size]);
  if (!rbuff || !wbuff || !vbuff) {
    say(rep, event_kind::out_of_memory);
    return false;
  }
  bool res = true;
  for (int lvl = 0; lvl < max_levels && res; ++lvl) {
    if (level_used(in.levels[lvl])) {
      say_at(rep, event_kind::starting_level, lvl);
      res = process_level(j, in, out, lvl, rbuff.get(), wbuff.get(), vbuff.get());
    } else {
      copy_level_header(j, in, out, lvl, 0, nullptr);
    }
  }
  if (settings.extra && res) res = copy_extra(in, out, rep, trailing_from::last_plane);
  return res;
}

bool convert_file(locked_level_file& in, const convert_settings& settings, backup_registry& backups,
                  reporter& rep) {
  const bool compress = settings.mode == convert_mode::compress;
  if (all_planes_done(in.header(), compress)) {
    say(rep, compress ? event_kind::file_already_compressed : event_kind::file_already_decompressed);
    return true;
  }
  // mavpack replaces the name it was given, a symbolic link included, as it
  // always has.
  replace_options options;
  options.target = replace_target::name_given;
  return rewrite_level_file(
      in, [&](filehdr& out) { return process_levels(locked_header(in), out, settings, rep); }, backups, rep,
      options);
}

}  // namespace mavpack
