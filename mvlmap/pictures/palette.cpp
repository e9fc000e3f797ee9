/*
 * Reads a palette file whole into a string and hands it to the library's parser, turning whatever
 * goes wrong into a message that names the file.
 */
#include "pictures/palette.hpp"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "fact_words.hpp"

using namespace mavpack;

namespace mvlmap {

bool parse_palette(const std::string& text, const std::string& name, palette* pal, std::string* err) {
  palette_problem e;
  if (pal->parse(text, &e)) return true;
  *err = fact_words::palette_problem_words(e, name);
  return false;
}

bool load_palette(const std::string& path, palette* pal, std::string* err) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *err = path + ": cannot open: " + std::strerror(errno);
    return false;
  }
  std::ostringstream text;
  // An empty file sets failbit on text, not on in, so it goes on to the parser as an empty string.
  text << in.rdbuf();
  if (in.bad()) {
    *err = path + ": read error";
    return false;
  }
  return parse_palette(text.str(), path, pal, err);
}

}  // namespace mvlmap
