// What a conversion and an edit share in writing levels.
#include "level_write.hpp"

#include <cstring>
#include <utility>

#include "messages.hpp"
#include "rle/internal.hpp"

namespace mavpack {

std::uint32_t fold_check_value(std::uint32_t crc, const std::uint8_t* buff, std::uint32_t size) {
  for (std::uint32_t i = 0; i < size; ++i) crc = crc * 7 + buff[i];
  return crc;
}

bool copy_extra(const filehdr& in, filehdr& out, reporter& rep, trailing_from from) {
  // The strict checks keep every plane inside the file, so the extent is
  // never cut short here.
  const byte_extent t = trailing_extent(in, in.file_size, from);
  event e;
  e.kind = event_kind::extra_bytes;
  e.size = t.length;
  say(rep, std::move(e));
  const bool res = in.stream->seek(t.offset) && out.stream->copy_from(*in.stream, t.length);
  if (!res) say(rep, event_kind::extra_copy_failed);
  return res;
}

bool write_extra(const std::vector<std::uint8_t>& data, filehdr& out, reporter& rep) {
  event e;
  e.kind = event_kind::extra_bytes;
  e.size = data.size();
  say(rep, std::move(e));
  const bool res = data.empty() || out.stream->write_block(data.data(), data.size());
  if (!res) say(rep, event_kind::extra_copy_failed);
  return res;
}

verify_result check_compressed_plane(const std::uint8_t* stream, std::uint16_t newsize, const std::uint8_t* raw,
                                     std::uint16_t tag, std::uint8_t* vbuff) {
  // The fused check gives the verdict of expanding and comparing; only when
  // it fails are both steps taken, to tell which one failed.
  if (RLEW_Verify(stream, newsize, raw, raw_plane_size, tag)) return verify_result::ok;
  if (!RLEW_Expand(stream, vbuff, newsize, raw_plane_size, tag)) return verify_result::expand_failed;
  if (std::memcmp(raw, vbuff, raw_plane_size) != 0) return verify_result::compare_failed;
  return verify_result::ok;
}

bool compressed_plane_reads_back(const std::uint8_t* stream, std::uint16_t newsize, const std::uint8_t* raw,
                                 std::uint16_t tag, std::uint8_t* vbuff, int slot, int plane, reporter& rep) {
  switch (check_compressed_plane(stream, newsize, raw, tag, vbuff)) {
    case verify_result::expand_failed: say_at(rep, event_kind::expand_failed, slot, plane); return false;
    case verify_result::compare_failed: say_at(rep, event_kind::verify_failed, slot, plane); return false;
    case verify_result::ok: break;
  }
  return true;
}

}  // namespace mavpack
