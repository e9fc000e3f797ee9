// An RGB picture in memory and its PNG form on disk.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pictures/palette.hpp"

namespace mvlmap {

struct image {
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> pixels;  // RGB, 3 bytes a pixel, rows top to bottom

  image() = default;
  image(std::uint32_t w, std::uint32_t h, mavpack::rgb fill = {0, 0, 0});
  void set(std::uint32_t x, std::uint32_t y, mavpack::rgb c);
  mavpack::rgb at(std::uint32_t x, std::uint32_t y) const;
  // Paints the w × h rectangle at (x, y), clipped to the picture.
  void fill_rect(std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h, mavpack::rgb c);
  // For the library's drawing.
  mavpack::pixel_view view() { return {pixels.data(), width, height, mavpack::pixel_format::rgb}; }
};

// The 8-bit RGB PNG form of img; path only names it in *err.
// Pictures are encoded at zlib level 1 with every row Up-filtered: on our
// flat-coloured maps that is several times faster than the encoder's
// defaults for a file a little larger, and the pixels are the same.
bool encode_png(const image& img, const std::string& path, std::string* png, std::string* err);
// Writes an 8-bit RGB PNG. The file appears under path only when complete:
// it is written beside it under a name of its own first (see support/file_write.hpp).
bool write_png(const image& img, const std::string& path, std::string* err);
// An 8-bit RGB PNG written a band of rows at a time, straight into its file,
// so that a picture need never be held whole. The file appears under path
// only once finish() succeeded, as write_png() does it.
class png_writer {
 public:
  // Begins a width × height picture for path. Null with *err.
  static std::unique_ptr<png_writer> start(const std::string& path, std::uint32_t width, std::uint32_t height,
                                           std::string* err);
  ~png_writer();
  png_writer(const png_writer&) = delete;
  png_writer& operator=(const png_writer&) = delete;

  // The next band.height rows; band.width is the picture's width.
  bool add_rows(const image& band, std::string* err);
  // After the last row: the file complete, synced and in place.
  bool finish(std::string* err);

 private:
  struct state;
  explicit png_writer(std::unique_ptr<state> s);
  std::unique_ptr<state> s_;
};

// Reads any 8-bit RGB, RGBA, palette or grey PNG as RGB (alpha is dropped).
bool read_png(const std::string& path, image* out, std::string* err);

}  // namespace mvlmap
