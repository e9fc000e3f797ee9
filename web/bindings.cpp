// What the page's script calls: the opened file as an object, the rest as
// plain values. The script holds no knowledge of the format; everything it
// shows comes from here.
#include <emscripten/bind.h>

#include <string>

#include "opened_file.hpp"

using namespace emscripten;
using viewer::opened_file;

namespace {

std::string fault_of(const opened_file& f) { return f.fault(); }
std::string message_of(const opened_file& f) { return f.message(); }
std::string name_of(const opened_file& f) { return f.name(); }

}  // namespace

EMSCRIPTEN_BINDINGS(mavpack_viewer) {
  class_<opened_file>("LevelFile")
      .constructor<std::string, std::string>()
      .function("ok", &opened_file::ok)
      .function("fault", &fault_of)
      .function("message", &message_of)
      .function("name", &name_of)
      .function("levels", &opened_file::levels)
      .function("cell", &opened_file::cell);
}
