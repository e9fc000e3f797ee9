// mvlmap textconv: a level file as lines of text, made for line-by-line
// comparison (git's textconv), as a request and its result, which the tests
// call directly.
//
// The lines, each ending in a line feed:
//   MAVORN level file signature "MVL1" version 257
//   NN name "TEXT" specials 0xXXXXXXXX crc 0xXXXXXXXX
//   NN name "TEXT" hex HEX48 specials 0xXXXXXXXX crc 0xXXXXXXXX
//   NN stored W raw S compressed I compressed tag 0xXXXXXXXX
//   NN P RRR: WWWW WWWW ... (128 words)
//   NN P fault: ID
//   trailing OOOOOOOO: HEX (32 bytes a line, the last may be shorter)
// A file with a name whose field is not printable ASCII padded with NULs
// gets the field's 24 bytes in hex (so that two fields never give one
// line); a plane that cannot be read gets one fault line (ID: a check's id,
// "unreadable" or "bad_stream") instead of its rows. A file that has no
// level file's header is the line
//   not a MAVORN level file: ID
// (ID "no_header" or "no_signature") and then all its bytes as trailing
// lines. No line holds a length or an offset of the planes, so the same
// words give the same lines however they are stored.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "support/command_result.hpp"

namespace mvlmap {

struct textconv_request {
  std::string file;
};

// Takes the text in large pieces of whole lines; false when it cannot be
// written.
using text_out = std::function<bool(std::string_view)>;

// ok when the whole text was written; lines say why not (the file cannot
// be opened or read, or out refused).
struct textconv_result : command_result {};
textconv_result textconv(const textconv_request& r, const text_out& out);

}  // namespace mvlmap
