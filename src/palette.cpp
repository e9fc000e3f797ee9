// The colours of words and the palette file format.
#include <charconv>
#include <string_view>

#include "mavpack/picture.hpp"

namespace mavpack {

namespace {

// Hue, saturation and value in 0..255 to RGB, in integers so the colours do
// not depend on the floating-point unit.
rgb hsv(unsigned h, unsigned s, unsigned v) {
  // Six regions of the hue circle; rem is the position inside one, 0..255. Hue 128 gives 768, so
  // region 3 and rem 0: with s and v at 255 that is p 0 and q 255, the colour {0, 255, 255}. The
  // largest hue, 255, falls in region 5, the default case.
  const unsigned region = h * 6 / 256;
  const unsigned rem = (h * 6) % 256;
  const auto p = static_cast<std::uint8_t>(v * (255 - s) / 255);
  const auto q = static_cast<std::uint8_t>(v * (255 - s * rem / 255) / 255);
  const auto t = static_cast<std::uint8_t>(v * (255 - s * (255 - rem) / 255) / 255);
  const auto vv = static_cast<std::uint8_t>(v);
  switch (region) {
    case 0: return {vv, t, p};
    case 1: return {q, vv, p};
    case 2: return {p, vv, t};
    case 3: return {p, q, vv};
    case 4: return {t, p, vv};
    default: return {vv, p, q};
  }
}

// Stripping '\r' as well lets files with CRLF line ends parse the same.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// Cuts the word off the front of s, so successive calls walk along the line. At its end the word
// is empty, which both parsers below reject.
std::string_view next_word(std::string_view& s) {
  s = trim(s);
  std::size_t n = 0;
  while (n < s.size() && s[n] != ' ' && s[n] != '\t') ++n;
  std::string_view word = s.substr(0, n);
  s.remove_prefix(n);
  return word;
}

// Accepts decimal or 0x-prefixed hex up to 0xFFFF and needs the whole word to be digits. "0x1F"
// gives 31; "0x" alone stays decimal, stops at the x and fails. *out is written only on success.
bool parse_value(std::string_view s, std::uint16_t* out) {
  int base = 10;
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    base = 16;
    s.remove_prefix(2);
  }
  unsigned v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, base);
  if (s.empty() || ec != std::errc() || end != s.data() + s.size() || v > 0xFFFF) return false;
  *out = static_cast<std::uint16_t>(v);
  return true;
}

bool parse_colour(std::string_view s, rgb* out) {
  if (s.size() != 7 || s[0] != '#') return false;
  unsigned v = 0;
  // The length test above keeps data() + 7 inside the word. "#ff8000" parses to 0xff8000, which
  // splits into 255, 128 and 0.
  const auto [end, ec] = std::from_chars(s.data() + 1, s.data() + 7, v, 16);
  if (ec != std::errc() || end != s.data() + 7) return false;
  *out = {static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
  return true;
}

}  // namespace

rgb builtin_colour(std::uint16_t value) {
  if (value == 0) return {0x14, 0x14, 0x1c};
  // The golden-ratio step spreads consecutive values around the hue circle;
  // higher bits vary saturation and brightness so that values 256 apart
  // still differ.
  const unsigned h = (value * 40503u >> 8) & 0xFF;
  // Value 1 gives mix 0, so saturation 150 and brightness 170; value 257 gives mix 7, so 197 for
  // both.
  const unsigned mix = (value >> 8) * 7u + (value & 0xFF) / 3u;
  const unsigned s = 150 + (mix * 37u) % 106;  // 150..255
  const unsigned v = 170 + (mix * 53u) % 86;   // 170..255
  return hsv(h, s, v);
}

rgb palette::colour(std::uint16_t value) const {
  const auto it = entries_.find(value);
  return it != entries_.end() ? it->second.colour : builtin_colour(value);
}

// Null stands for both no entry and an entry without a label. The pointer leads into the palette
// itself, so a later parse() that sets the same value changes the text behind it.
const std::string* palette::label(std::uint16_t value) const {
  const auto it = entries_.find(value);
  if (it == entries_.end() || it->second.label.empty()) return nullptr;
  return &it->second.label;
}

// All or nothing: entries gather in added and reach the palette only after the last line has
// parsed, so a failure leaves the palette as it was. Entries from earlier calls stay unless the
// text sets their value again.
bool palette::parse(std::string_view text, palette_problem* error) {
  std::map<std::uint16_t, entry> added;
  int number = 0;
  while (!text.empty()) {
    // Lines end at '\n'; a last line without one still counts.
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    ++number;
    std::string_view rest = trim(line);
    // Only a '#' at the start of the line makes a comment; a colour's '#' comes after the value.
    if (rest.empty() || rest.front() == '#') continue;
    auto fail = [&](palette_fault why) {
      *error = {why, number, std::string(trim(line))};
      return false;
    };
    std::uint16_t value = 0;
    rgb c{};
    if (!parse_value(next_word(rest), &value)) return fail(palette_fault::bad_value);
    if (!parse_colour(next_word(rest), &c)) return fail(palette_fault::bad_colour);
    // Repeats are looked for within this text only; overriding a value from an earlier parse is
    // allowed.
    if (added.count(value) != 0) return fail(palette_fault::repeated_value);
    // What remains after two words is the label, inner spaces included: "5 #ff0000 red door" is
    // labelled "red door".
    added[value] = entry{c, std::string(trim(rest))};
  }
  for (auto& [value, e] : added) entries_[value] = std::move(e);
  return true;
}

}  // namespace mavpack
