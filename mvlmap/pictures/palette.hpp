// Colours of plane words: a built-in colour for every one of the 65,536
// values, and palette files that name some of them.
#pragma once

#include <cstdint>
#include <map>
#include <string>

struct rgb {
  std::uint8_t r, g, b;
  bool operator==(const rgb&) const = default;
};

// Stable across runs and builds (integer arithmetic only). Value 0 is dark;
// every other value is bright, and neighbouring values get far-apart hues.
rgb builtin_colour(std::uint16_t value);

class palette {
 public:
  // The file's entry for value, else builtin_colour(value).
  rgb colour(std::uint16_t value) const;
  // Null when the file gave no label for value.
  const std::string* label(std::uint16_t value) const;

  // Reads "VALUE #RRGGBB [label]" lines (VALUE decimal or 0x hex; blank lines
  // and # comments allowed) on top of what was loaded before. False with
  // *err naming the file and line of the first bad line; the palette is
  // unchanged then.
  bool load(const std::string& path, std::string* err);

  // Parses text as if it had been read from a file called name.
  bool parse(const std::string& text, const std::string& name, std::string* err);

 private:
  struct entry {
    rgb colour;
    std::string label;  // empty: none given
  };
  std::map<std::uint16_t, entry> entries_;
};
