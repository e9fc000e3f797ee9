#include "convert.hpp"

#include "debug.hpp"
#include "mavpack.hpp"

bool convert_file(filehdr& in_hdr, const std::string&) {
  if (all_planes_done(in_hdr, o_compress)) {
    debug(1, "File is already %scompressed, skipping it", o_compress ? "" : "de");
    return true;
  }
  debug(3, "Conversion is not available in this build");
  return false;
}
