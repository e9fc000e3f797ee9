/*
 * Converts level names between the single-byte Latin-1 of the header record and UTF-8. Every byte
 * has a UTF-8 form, so that way cannot fail; the other decodes one code point at a time and
 * returns either the name's bytes or a refusal with the bytes zeroed.
 */
#include "mavpack/level_name.hpp"

#include <cstdio>

namespace mavpack {

namespace {

// The code point of the well-formed UTF-8 sequence at text[*at], advancing
// *at past it; false for an ill-formed one (overlong, surrogate, past
// U+10FFFF, cut short).
bool next_code_point(std::string_view text, std::size_t* at, char32_t* out) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned c = byte(*at);
  std::size_t n = 0;
  char32_t cp = 0;
  if (c < 0x80) {
    n = 1;
    cp = c;
  } else if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
    cp = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    cp = c & 0x0F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    cp = c & 0x07;
  } else {
    // A stray continuation byte, C0 or C1 (which could only begin overlong forms), or F5 and
    // above.
    return false;
  }
  if (text.size() - *at < n) return false;
  for (std::size_t i = 1; i < n; ++i) {
    const unsigned t = byte(*at + i);
    if ((t & 0xC0) != 0x80) return false;
    cp = (cp << 6) | (t & 0x3F);
  }
  // E0 80 80 decodes to 0, below 0x800, and is overlong; ED A0 80 gives the surrogate D800.
  if ((n == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
    return false;
  *at += n;
  *out = cp;
  return true;
}

}  // namespace

std::string latin1_to_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x80) {
      out += ch;
    } else {
      // 0xE9 becomes C3 A9.
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::string level_name_utf8(const MVLMAP& m) { return latin1_to_utf8(level_name(m)); }

level_name_field level_name_from_utf8(std::string_view text) {
  level_name_field f;
  std::size_t at = 0, chars = 0;
  while (at < text.size()) {
    char32_t cp = 0;
    // Ill-formed text outranks a refusal found earlier, which is why the loop runs on to the end
    // after one.
    if (!next_code_point(text, &at, &cp)) {
      f = level_name_field{};
      f.problem = name_text_refusal::not_utf8;
      return f;
    }
    if (cp > 0xFF && f.problem == name_text_refusal::none) {
      f.problem = name_text_refusal::not_latin1;
      f.character = cp;
    }
    if (cp == 0 && f.problem == name_text_refusal::none) f.problem = name_text_refusal::nul;
    if (chars < name_size) f.bytes[chars] = static_cast<char>(cp);
    ++chars;
  }
  // Exactly name_size characters still fit; characters are counted, not UTF-8 bytes.
  if (f.problem == name_text_refusal::none && chars > name_size) {
    f.problem = name_text_refusal::too_long;
    f.length = chars;
  }
  if (f.problem != name_text_refusal::none) f.bytes.fill(0);
  return f;
}

}  // namespace mavpack
