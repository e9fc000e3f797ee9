// Pictures of levels: the library draws them, libspng encodes them.
#include <pybind11/stl.h>
#include <spng.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "classes.hpp"
#include "fact_words.hpp"
#include "looks.hpp"
#include "support.hpp"

using namespace mavpack;

namespace mavpack_py {

namespace {

// The name stands for the source in the message: the file's path, or the word palette for a
// mapping.
void parse_into(palette& pal, const std::string& text, const std::string& name) {
  palette_problem e;
  if (!pal.parse(text, &e)) throw py::value_error(fact_words::palette_problem_words(e, name));
}

std::string str_of(const py::handle& v, const char* what) {
  if (!py::isinstance<py::str>(v))
    throw py::type_error(std::string("a palette's ") + what + " is a str, not " +
                         py::str(py::type::of(v).attr("__name__")).cast<std::string>());
  return v.cast<std::string>();
}

// Each entry as a palette file's line, so that the library's parser judges it.
std::string palette_text(const py::handle& mapping) {
  // The entry 5: ("#FF0000", "door") becomes the line "5 #FF0000 door"; without a label it is "5
  // #FF0000".
  std::string text;
  for (const py::handle& item : mapping.attr("items")()) {
    const py::tuple kv = py::reinterpret_borrow<py::tuple>(item);
    // Takes whatever has __index__, NumPy integers included, and refuses floats, which int()
    // further down would cut to a whole number without a word.
    if (!PyIndex_Check(kv[0].ptr())) throw py::type_error("a palette's words are integers");
    std::string colour, label;
    // Only a tuple of exactly two is a colour with its label. Everything else goes to str_of as a
    // colour, so a list or a longer tuple ends in its TypeError.
    if (py::isinstance<py::tuple>(kv[1]) && py::len(kv[1]) == 2) {
      const py::tuple pair = py::reinterpret_borrow<py::tuple>(kv[1]);
      colour = str_of(pair[0], "colour");
      label = str_of(pair[1], "label");
    } else {
      colour = str_of(kv[1], "colour");
    }
    // The search in the colour starts at index 1 to let its leading # pass. A space within the
    // colour would make the rest of it read as a label, and a line break in either would start
    // another entry, so both are refused before the text is joined.
    if (colour.find_first_of(" \t\r\n#", 1) != std::string::npos ||
        label.find_first_of("\r\n") != std::string::npos)
      throw py::value_error("a palette's colour is #RRGGBB and its label one line, not " +
                            py::repr(kv[1]).cast<std::string>());
    // The word goes through int first, so that it is written in plain decimal whatever integer
    // type the key has.
    text +=
        py::str(py::int_(kv[0])).cast<std::string>() + " " + colour + (label.empty() ? "" : " " + label) + "\n";
  }
  return text;
}

// Lets unique_ptr free the encoder's context on every way out of png_of, failures included.
struct ctx_free {
  void operator()(spng_ctx* c) const { spng_ctx_free(c); }
};

}  // namespace

// Accepts "WSI", "ws" or "W,S,I", in any order; a letter given twice just sets its plane again.
plane_set planes_named(const std::string& letters) {
  plane_set set;
  // All planes start off, whatever a new plane_set holds, so that only the letters named are on.
  for (bool& b : set.on) b = false;
  const bool commas = letters.find(',') != std::string::npos;
  bool any = false;
  for (std::size_t i = 0; i < letters.size(); ++i) {
    // The cast matters for bytes above 127: toupper is undefined for a negative char.
    const int c = std::toupper(static_cast<unsigned char>(letters[i]));
    const int p = c == 'W' ? 0 : c == 'S' ? 1 : c == 'I' ? 2 : -1;
    // With commas, every other character is one.
    const bool fits = commas ? (i % 2 == 0 ? p >= 0 : letters[i] == ',') : p >= 0;
    // A list of k letters with commas has 2k - 1 characters, so an even length means a trailing
    // comma: "W,S," has 4 and is refused, although each of its characters fits its place.
    if (!fits || (commas && letters.size() % 2 == 0))
      throw py::value_error("planes are letters of W, S and I, such as \"WSI\" or \"W,S\", not " +
                            py::repr(py::str(letters)).cast<std::string>());
    // The commas have p = -1 and must not index the set.
    if (p >= 0) set.on[p] = any = true;
  }
  // Reached with nothing set only for an empty string, as the loop has refused every other text
  // without a letter.
  if (!any) throw py::value_error("planes name at least one of W, S and I");
  return set;
}

palette palette_of(const py::handle& given) {
  palette pal;
  // None keeps the palette as it is constructed, the built-in colours.
  if (given.is_none()) return pal;
  // Tested against the abstract Mapping, so that other mappings than dict work too; what is not
  // one is taken for a path.
  if (py::isinstance(given, py::module_::import("collections.abc").attr("Mapping"))) {
    parse_into(pal, palette_text(given), "palette");
    return pal;
  }
  // A path: read as open() reads it, with its errors.
  const py::object file = py::module_::import("builtins").attr("open")(given, "rb");
  py::bytes text = file.attr("__enter__")().attr("read")();
  file.attr("__exit__")(py::none(), py::none(), py::none());
  parse_into(pal, text.cast<std::string>(), path_text(path_of(given)).cast<std::string>());
  return pal;
}

// The caller must hold the GIL, which is let go here and taken back on return. The arguments are
// plain C++ data that no other thread may change meanwhile.
picture drawn(const level_data& d, const plane_set& planes, const palette& pal, int scale) {
  py::gil_scoped_release nogil;
  return level_picture(d.planes, planes, pal, scale);
}

// As mvlmap encodes its pictures: zlib level 1, every row Up-filtered.
py::bytes png_of(const picture& pic) {
  // Declared outside the block because the bytes object is made from it after the GIL is back.
  // libspng hands the buffer over as malloc memory, hence free.
  std::unique_ptr<void, decltype(&std::free)> buf(nullptr, &std::free);
  std::size_t len = 0;
  int rc = 0;
  {
    py::gil_scoped_release nogil;
    std::unique_ptr<spng_ctx, ctx_free> ctx(spng_ctx_new(SPNG_CTX_ENCODER));
    // Zeroed, so that compression method, filter method and interlacing keep 0, their standard
    // values without interlacing.
    spng_ihdr ihdr{};
    ihdr.width = pic.width;
    ihdr.height = pic.height;
    ihdr.bit_depth = 8;
    ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR;
    // From here on rc carries the first failure: each later step runs only while it is 0, so the
    // message tells what went wrong first.
    rc = ctx ? spng_set_ihdr(ctx.get(), &ihdr) : SPNG_EMEM;
    if (rc == 0) rc = spng_set_option(ctx.get(), SPNG_IMG_COMPRESSION_LEVEL, 1);
    if (rc == 0) rc = spng_set_option(ctx.get(), SPNG_FILTER_CHOICE, SPNG_FILTER_CHOICE_UP);
    // Has to be set before encoding starts; without it the encoder has no output to write to.
    if (rc == 0) rc = spng_set_option(ctx.get(), SPNG_ENCODE_TO_BUFFER, 1);
    // The size must be exactly width * height * 3 for 8-bit RGB, or the library refuses the image.
    // Finalizing writes the closing chunk.
    if (rc == 0)
      rc = spng_encode_image(ctx.get(), pic.pixels.data(), pic.pixels.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
    if (rc == 0) buf.reset(spng_get_png_buffer(ctx.get(), &len, &rc));
  }
  // A null buffer covers every failure above, and is raised only here because exceptions for
  // Python are turned into objects under the GIL.
  if (!buf) throw std::runtime_error(std::string("cannot encode PNG: ") + spng_strerror(rc));
  return py::bytes(static_cast<const char*>(buf.get()), len);
}

std::string levels_html(const py::handle& file) {
  const py::object escape = py::module_::import("html").attr("escape");
  const py::object b64 = py::module_::import("base64").attr("b64encode");
  // html.escape also replaces quotes, and works on a str, so other objects are converted first.
  auto esc = [&](const py::handle& text) { return escape(py::str(text)).cast<std::string>(); };
  std::string rows;
  for (const py::handle& level : file.attr("levels")) {
    level_data d;
    data_of(level, &d);
    // At scale 1 each picture is 128 by 128 pixels, which keeps the page small although every
    // image is embedded in it.
    const py::bytes png = png_of(drawn(d, plane_set{}, palette{}, 1));
    const py::tuple compressed = level.attr("compressed");
    std::string storage;
    for (int p = 0; p < num_planes; ++p)
      storage += std::string(p ? " " : "") + plane_letter(p) + (py::bool_(compressed[p]) ? " compressed" : " raw");
    char tag[16];
    std::snprintf(tag, sizeof tag, "0x%04X", static_cast<unsigned>(d.record.RLEWtag));
    // Slot, tag and storage are built from digits and fixed words; the name and the problems go
    // through esc, since a name holding "<" would otherwise break the table.
    rows += "<tr><td>" + std::to_string(d.planes.level) + "</td><td>" + esc(level.attr("name")) + "</td><td>" +
            tag + "</td><td>" + storage + "</td><td>" + esc(py::str(problems_text(d))) +
            "</td><td><img alt=\"level " + std::to_string(d.planes.level) + "\" src=\"data:image/png;base64," +
            b64(png).attr("decode")("ascii").cast<std::string>() + "\"></td></tr>";
  }
  return "<p>" + esc(py::repr(file)) +
         "</p><table><thead><tr><th>slot</th><th>name</th><th>rlew_tag</th><th>storage</th><th>problems</th>"
         "<th>picture</th></tr></thead><tbody>" +
         rows + "</tbody></table>";
}

}  // namespace mavpack_py
