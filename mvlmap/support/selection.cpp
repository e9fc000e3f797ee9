/*
 * Turns command-line text into level slots, plane numbers and words, and opens and checks the
 * level file they apply to. The parsers return false on bad input, most with the reason in *err.
 * Slots from parse_levels() go on to chosen_levels(), which holds them against the file and takes
 * an empty list as every used level.
 */
#include "support/selection.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <set>
#include <string_view>

#include "support/library_reporter.hpp"

using namespace mavpack;
using namespace fact_words;

namespace mvlmap {

namespace {

// The end test refuses trailing text, so "7x" fails, while "07" passes as 7.
bool parse_slot(std::string_view s, int* out) {
  int v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (s.empty() || ec != std::errc() || end != s.data() + s.size() || v < 0 || v >= max_levels) return false;
  *out = v;
  return true;
}

}  // namespace

bool parse_levels(const std::vector<std::string>& args, std::vector<int>* slots, std::string* err,
                  const std::string& option) {
  // The set sorts and drops repeats: "4,1-2,2" gives 1, 2, 4.
  std::set<int> all;
  for (const std::string& arg : args) {
    std::string_view rest = arg;
    while (true) {
      const std::size_t comma = rest.find(',');
      const std::string_view s = rest.substr(0, comma);
      const std::size_t dash = s.find('-');
      int first = 0;
      int last = 0;
      // A lone number is parsed into both ends, as a range of one. "-5" splits into an empty first
      // half, which parse_slot() refuses, as it does the empty item in "1,,2".
      bool ok = dash == std::string_view::npos
                    ? parse_slot(s, &first) && parse_slot(s, &last)
                    : parse_slot(s.substr(0, dash), &first) && parse_slot(s.substr(dash + 1), &last);
      if (!ok || first > last) {
        *err = option + " " + arg + ": not a level slot from 0 to 99 or a range such as 0-9";
        return false;
      }
      for (int k = first; k <= last; ++k) all.insert(k);
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
  }
  // *slots is replaced only once every argument has parsed.
  slots->assign(all.begin(), all.end());
  return true;
}

bool open_for_reading(const std::string& path, std::optional<level_file>* out, std::string* err) {
  null_reporter quiet;  // the error names the failed call's effect already
  level_file_opening opened = open_level_file(path, quiet);
  if (!opened.file) {
    *err = path + ": " + opening_words(opened);
    return false;
  }
  out->emplace(std::move(*opened.file));
  return true;
}

std::vector<int> chosen_levels(const level_file& file, const std::vector<int>& chosen,
                               std::vector<std::string>* errors) {
  if (chosen.empty()) {
    std::vector<int> out = file.used_levels();
    if (out.empty()) errors->push_back(file.path() + ": no used level");
    return out;
  }
  std::vector<int> out;
  // The order of chosen is kept, and an empty slot does not stop the loop, so one call reports all
  // of them.
  for (int k : chosen) {
    if (level_used(file.level(k)))
      out.push_back(k);
    else
      errors->push_back(file.path() + ": level " + std::to_string(k) + ": slot is empty");
  }
  return out;
}

bool header_complete(const level_file& file, std::string* err) {
  if (file.size() >= header_size) return true;
  *err = file.path() + ": truncated: " + std::to_string(file.size()) + " bytes, shorter than the " +
         std::to_string(header_size) + "-byte header";
  return false;
}

bool parse_one_plane(const std::string& arg, int* plane, std::string* err) {
  const std::string_view letters = plane_letters;
  // The letter's position in plane_letters is the plane's number. toupper is undefined for
  // negative char values, hence the cast to unsigned char.
  const std::size_t p = arg.size() == 1
                            ? letters.find(static_cast<char>(std::toupper(static_cast<unsigned char>(arg[0]))))
                            : std::string_view::npos;
  if (p == std::string_view::npos) {
    *err = "--plane " + arg + ": one of the plane letters W, S and I";
    return false;
  }
  *plane = static_cast<int>(p);
  return true;
}

bool parse_word(std::string_view s, std::uint16_t* out) {
  int base = 10;
  // A bare "0x" is too short for the prefix and stays decimal, where the x makes it fail.
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    s.remove_prefix(2);
    base = 16;
  }
  // The 16-bit target makes from_chars refuse 65536 as out of range. Trailing text fails only
  // after *out was written, so *out counts only on true.
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), *out, base);
  return !s.empty() && ec == std::errc() && end == s.data() + s.size();
}

bool parse_planes(const std::string& arg, plane_set* out, std::string* err) {
  plane_set set;
  // Cleared first, so that just the named planes end up on.
  for (bool& b : set.on) b = false;
  std::string_view s = arg;
  bool any = false;
  while (true) {
    const std::size_t comma = s.find(',');
    const std::string_view item = s.substr(0, comma);
    const std::string_view letters = plane_letters;
    const std::size_t p = item.size() == 1
                              ? letters.find(static_cast<char>(std::toupper(static_cast<unsigned char>(item[0]))))
                              : std::string_view::npos;
    if (p == std::string_view::npos) {
      *err = "--planes " + arg + ": a list of the plane letters W, S and I, such as W,S";
      return false;
    }
    set.on[p] = true;
    any = true;
    if (comma == std::string_view::npos) break;
    s.remove_prefix(comma + 1);
  }
  if (!any) return false;
  *out = set;
  return true;
}

std::string file_stem(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.find_last_of('.');
  // A dot in front is part of the name: ".MVL" stays whole, and "a.b.MVL" gives "a.b".
  if (dot != std::string::npos && dot != 0) name.erase(dot);
  return name;
}

bool parse_one_level(const std::vector<std::string>& args, int* slot, std::string* err,
                     const std::string& option) {
  std::vector<int> slots;
  if (!parse_levels(args, &slots, err, option)) return false;
  // Both counts matter: "3,5" is one argument with two slots, and "3" given twice is two arguments
  // with one slot. "3-3" passes.
  if (args.size() != 1 || slots.size() != 1) {
    *err = option + ": give exactly one level slot";
    return false;
  }
  *slot = slots[0];
  return true;
}

}  // namespace mvlmap
