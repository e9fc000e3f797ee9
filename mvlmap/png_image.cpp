/*
 * Keeps an RGB picture in memory and converts it to and from PNG with libspng. write_png has
 * encode_png build the complete PNG in a string before it makes a file, so a failure to encode
 * touches nothing on disk. read_png checks the limits and the bit depth first, then sizes the
 * picture from the header and decodes straight into it.
 */
#include "png_image.hpp"

#include <spng.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "file_write.hpp"

namespace {

struct ctx_free {
  void operator()(spng_ctx* c) const { spng_ctx_free(c); }
};
using ctx_ptr = std::unique_ptr<spng_ctx, ctx_free>;

struct file_close {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using file_ptr = std::unique_ptr<std::FILE, file_close>;

// Pictures wider or taller than this are refused on reading: no map we draw
// comes near it, and a forged header could otherwise ask for gigabytes.
constexpr std::uint32_t max_side = 1u << 15;

}  // namespace

// w is widened before multiplying, so the byte count is not cut to 32 bits.
image::image(std::uint32_t w, std::uint32_t h, rgb fill)
    : width(w), height(h), pixels(std::size_t{w} * h * 3) {
  for (std::size_t i = 0; i < pixels.size(); i += 3) {
    pixels[i] = fill.r;
    pixels[i + 1] = fill.g;
    pixels[i + 2] = fill.b;
  }
}

// No bounds check: the caller keeps x below width and y below height. Rows follow each other
// without padding, so the next row begins width * 3 bytes on.
void image::set(std::uint32_t x, std::uint32_t y, rgb c) {
  std::uint8_t* p = &pixels[(std::size_t{y} * width + x) * 3];
  p[0] = c.r;
  p[1] = c.g;
  p[2] = c.b;
}

rgb image::at(std::uint32_t x, std::uint32_t y) const {
  const std::uint8_t* p = &pixels[(std::size_t{y} * width + x) * 3];
  return {p[0], p[1], p[2]};
}

void image::fill_rect(std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h, rgb c) {
  // The second test in each loop clips at the edge: y = 6 with h = 4 in a picture 8 high paints
  // rows 6 and 7.
  for (std::uint32_t yy = y; yy < y + h && yy < height; ++yy)
    for (std::uint32_t xx = x; xx < x + w && xx < width; ++xx) set(xx, yy, c);
}

bool encode_png(const image& img, const std::string& path, std::string* png, std::string* err) {
  ctx_ptr ctx(spng_ctx_new(SPNG_CTX_ENCODER));
  if (!ctx) {
    *err = path + ": out of memory";
    return false;
  }
  spng_ihdr ihdr{};
  ihdr.width = img.width;
  ihdr.height = img.height;
  ihdr.bit_depth = 8;
  ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR;
  // Asks for output to memory, which the spng_get_png_buffer call below relies on.
  int rc = spng_set_option(ctx.get(), SPNG_ENCODE_TO_BUFFER, 1);
  if (rc == 0) rc = spng_set_ihdr(ctx.get(), &ihdr);
  if (rc == 0)
    rc = spng_encode_image(ctx.get(), img.pixels.data(), img.pixels.size(), SPNG_FMT_PNG,
                           SPNG_ENCODE_FINALIZE);
  if (rc != 0) {
    *err = path + ": cannot encode PNG: " + spng_strerror(rc);
    return false;
  }
  std::size_t len = 0;
  // libspng gives this buffer away, so it is ours to release with std::free, also once its bytes
  // are copied to *png.
  std::unique_ptr<void, decltype(&std::free)> buf(spng_get_png_buffer(ctx.get(), &len, &rc),
                                                   &std::free);
  if (!buf) {
    *err = path + ": cannot encode PNG: " + spng_strerror(rc);
    return false;
  }
  png->assign(static_cast<const char*>(buf.get()), len);
  return true;
}

bool write_png(const image& img, const std::string& path, std::string* err) {
  std::string png;
  if (!encode_png(img, path, &png, err)) return false;
  // The PNG goes to a separate file first, and put_in_place is reached only when that was written.
  std::unique_ptr<tmp_file> file = write_beside(path, png.data(), png.size(), err);
  return file && put_in_place(*file, path, err);
}

bool read_png(const std::string& path, image* out, std::string* err) {
  file_ptr f(std::fopen(path.c_str(), "rb"));
  if (!f) {
    *err = path + ": cannot open: " + std::strerror(errno);
    return false;
  }
  ctx_ptr ctx(spng_ctx_new(0));
  if (!ctx) {
    *err = path + ": out of memory";
    return false;
  }
  spng_ihdr ihdr{};
  std::size_t size = 0;
  // Set before the header is read, so that an oversized picture fails at spng_get_ihdr, ahead of
  // the allocation below.
  int rc = spng_set_image_limits(ctx.get(), max_side, max_side);
  if (rc == 0) rc = spng_set_png_file(ctx.get(), f.get());
  if (rc == 0) rc = spng_get_ihdr(ctx.get(), &ihdr);
  // Depths 1 to 8 pass and are widened by SPNG_FMT_RGB8; a 16-bit picture is refused with its own
  // message.
  if (rc == 0 && ihdr.bit_depth > 8) {
    *err = path + ": " + std::to_string(ihdr.bit_depth) + "-bit PNG is not supported";
    return false;
  }
  if (rc == 0) rc = spng_decoded_image_size(ctx.get(), SPNG_FMT_RGB8, &size);
  image img;
  if (rc == 0) {
    img = image(ihdr.width, ihdr.height);
    // size is what the decoder will write; a mismatch with the buffer must stop it before
    // spng_decode_image.
    if (size != img.pixels.size()) rc = SPNG_EINTERNAL;
  }
  if (rc == 0) rc = spng_decode_image(ctx.get(), img.pixels.data(), size, SPNG_FMT_RGB8, 0);
  // Reached with *out unchanged, whichever step set rc.
  if (rc != 0) {
    *err = path + ": not a readable PNG: " + spng_strerror(rc);
    return false;
  }
  *out = std::move(img);
  return true;
}
