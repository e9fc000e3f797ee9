#include "palette.hpp"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string_view>

namespace {

// Hue, saturation and value in 0..255 to RGB, in integers so the colours do
// not depend on the floating-point unit.
rgb hsv(unsigned h, unsigned s, unsigned v) {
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

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

std::string_view next_word(std::string_view& s) {
  s = trim(s);
  std::size_t n = 0;
  while (n < s.size() && s[n] != ' ' && s[n] != '\t') ++n;
  std::string_view word = s.substr(0, n);
  s.remove_prefix(n);
  return word;
}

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
  const auto [end, ec] = std::from_chars(s.data() + 1, s.data() + 7, v, 16);
  if (ec != std::errc() || end != s.data() + 7) return false;
  *out = {static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8),
          static_cast<std::uint8_t>(v)};
  return true;
}

}  // namespace

rgb builtin_colour(std::uint16_t value) {
  if (value == 0) return {0x14, 0x14, 0x1c};
  // The golden-ratio step spreads consecutive values around the hue circle;
  // higher bits vary saturation and brightness so that values 256 apart
  // still differ.
  const unsigned h = (value * 40503u >> 8) & 0xFF;
  const unsigned mix = (value >> 8) * 7u + (value & 0xFF) / 3u;
  const unsigned s = 150 + (mix * 37u) % 106;  // 150..255
  const unsigned v = 170 + (mix * 53u) % 86;   // 170..255
  return hsv(h, s, v);
}

rgb palette::colour(std::uint16_t value) const {
  const auto it = entries_.find(value);
  return it != entries_.end() ? it->second.colour : builtin_colour(value);
}

const std::string* palette::label(std::uint16_t value) const {
  const auto it = entries_.find(value);
  if (it == entries_.end() || it->second.label.empty()) return nullptr;
  return &it->second.label;
}

bool palette::parse(const std::string& text, const std::string& name, std::string* err) {
  std::map<std::uint16_t, entry> added;
  std::istringstream in(text);
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    std::string_view rest = trim(line);
    if (rest.empty() || rest.front() == '#') continue;
    auto fail = [&](const std::string& why) {
      *err = name + ":" + std::to_string(number) + ": " + why + ": \"" + std::string(trim(line)) + "\"";
      return false;
    };
    std::uint16_t value = 0;
    rgb c{};
    if (!parse_value(next_word(rest), &value)) return fail("value is not a number from 0 to 65535");
    if (!parse_colour(next_word(rest), &c)) return fail("colour is not #RRGGBB");
    if (added.count(value) != 0) return fail("value listed twice");
    added[value] = entry{c, std::string(trim(rest))};
  }
  for (auto& [value, e] : added) entries_[value] = std::move(e);
  return true;
}

bool palette::load(const std::string& path, std::string* err) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *err = path + ": cannot open: " + std::strerror(errno);
    return false;
  }
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) {
    *err = path + ": read error";
    return false;
  }
  return parse(text.str(), path, err);
}
