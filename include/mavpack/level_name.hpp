// A level name's text. The name is its bytes up to the first NUL (at most
// 24), and its text is those bytes as Latin-1, one character a byte: every
// tool shows the same text for the same bytes and stores text the same way.
// Text comes and goes as UTF-8.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "mavpack/export.hpp"
#include "mavpack/mvlfiles.hpp"

namespace mavpack {

// Bytes as Latin-1 text, in UTF-8: 00..7F as they are, 80..FF in two bytes.
MAVPACK_API std::string latin1_to_utf8(std::string_view bytes);

// The level's name as text, in UTF-8.
MAVPACK_API std::string level_name_utf8(const MVLMAP& m);

// Why a text cannot be a level name.
enum class name_text_refusal { none, not_utf8, not_latin1, too_long, nul };

// What level_name_from_utf8 makes of a text: the name field, or why not.
struct level_name_field {
  name_text_refusal problem = name_text_refusal::none;
  std::array<char, name_size> bytes{};  // the name padded with NULs, when there is no problem
  char32_t character = 0;               // not_latin1: the first character that has no Latin-1 form
  std::size_t length = 0;               // too_long: the text's length in characters
};

// The name field for a UTF-8 text: a byte a character, padded with NULs.
// Refused for a text that is not UTF-8, holds a character beyond U+00FF or
// a NUL (which would end the name), or has more than 24 characters.
MAVPACK_API level_name_field level_name_from_utf8(std::string_view text);

}  // namespace mavpack
