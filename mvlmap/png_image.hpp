// An RGB picture in memory and its PNG form on disk.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "palette.hpp"

struct image {
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> pixels;  // RGB, 3 bytes a pixel, rows top to bottom

  image() = default;
  image(std::uint32_t w, std::uint32_t h, rgb fill = {0, 0, 0});
  void set(std::uint32_t x, std::uint32_t y, rgb c);
  rgb at(std::uint32_t x, std::uint32_t y) const;
  // Paints the w × h rectangle at (x, y), clipped to the picture.
  void fill_rect(std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h, rgb c);
};

// The 8-bit RGB PNG form of img; path only names it in *err.
bool encode_png(const image& img, const std::string& path, std::string* png, std::string* err);
// Writes an 8-bit RGB PNG. The file appears under path only when complete:
// it is written beside it under a name of its own first (see file_write).
bool write_png(const image& img, const std::string& path, std::string* err);
// Reads any 8-bit RGB, RGBA, palette or grey PNG as RGB (alpha is dropped).
bool read_png(const std::string& path, image* out, std::string* err);
