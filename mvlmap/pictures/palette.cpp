#include "pictures/palette.hpp"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

using namespace mavpack;

namespace mvlmap {

namespace {

const char* palette_fault_words(palette_fault f) {
  switch (f) {
    case palette_fault::bad_value: return "value is not a number from 0 to 65535";
    case palette_fault::bad_colour: return "colour is not #RRGGBB";
    case palette_fault::repeated_value: return "value listed twice";
    case palette_fault::none: break;
  }
  return "bad line";
}

}  // namespace

bool parse_palette(const std::string& text, const std::string& name, palette* pal, std::string* err) {
  palette_problem e;
  if (pal->parse(text, &e)) return true;
  *err = name + ":" + std::to_string(e.line) + ": " + palette_fault_words(e.fault) + ": \"" + e.text + "\"";
  return false;
}

bool load_palette(const std::string& path, palette* pal, std::string* err) {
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
  return parse_palette(text.str(), path, pal, err);
}

}  // namespace mvlmap
