// Palette files as mvlmap reads them: the library parses the text, mvlmap
// reads the file and words what is wrong with it.
#pragma once

#include <string>

#include "mavpack/picture.hpp"

namespace mvlmap {

// Reads a palette file on top of what pal holds. False with *err naming
// the file and line of the first bad line; pal is unchanged then.
bool load_palette(const std::string& path, mavpack::palette* pal, std::string* err);

// Parses text as if it had been read from a file called name.
bool parse_palette(const std::string& text, const std::string& name, mavpack::palette* pal, std::string* err);

}  // namespace mvlmap
