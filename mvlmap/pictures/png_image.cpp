/*
 * Holds RGB pictures in memory and moves them to and from PNG through libspng. encode_png builds
 * the whole PNG in a string, while png_writer sends it to a new_file as rows arrive; both take
 * their encoder from new_encoder, so their settings agree. A png_writer must go through start,
 * then add_rows until rows_left is zero, then finish, which puts the file under its path.
 * write_png is that sequence with the picture as a single band. read_png goes the other way and
 * checks the header before it takes memory for pixels.
 */
#include "pictures/png_image.hpp"

#include <spng.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "support/file_write.hpp"

using namespace mavpack;

namespace mvlmap {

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

// A new encoder for a width × height RGB picture at our settings (see
// encode_png in the header). Null context with *err on failure.
ctx_ptr new_encoder(std::uint32_t width, std::uint32_t height, const std::string& path, std::string* err) {
  ctx_ptr ctx(spng_ctx_new(SPNG_CTX_ENCODER));
  if (!ctx) {
    *err = path + ": out of memory";
    return nullptr;
  }
  spng_ihdr ihdr{};
  ihdr.width = width;
  ihdr.height = height;
  ihdr.bit_depth = 8;
  ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR;
  // From here rc keeps the first failure: each later step runs only while rc is 0, so the message
  // below words the step that failed.
  int rc = spng_set_ihdr(ctx.get(), &ihdr);
  if (rc == 0) rc = spng_set_option(ctx.get(), SPNG_IMG_COMPRESSION_LEVEL, 1);
  if (rc == 0) rc = spng_set_option(ctx.get(), SPNG_FILTER_CHOICE, SPNG_FILTER_CHOICE_UP);
  if (rc != 0) {
    *err = path + ": cannot encode PNG: " + spng_strerror(rc);
    return nullptr;
  }
  return ctx;
}

}  // namespace

// The product is taken in std::size_t, since 32 bits would wrap: 40000 by 40000 pixels need
// 4,800,000,000 bytes.
image::image(std::uint32_t w, std::uint32_t h, rgb fill) : width(w), height(h), pixels(std::size_t{w} * h * 3) {
  for (std::size_t i = 0; i < pixels.size(); i += 3) {
    pixels[i] = fill.r;
    pixels[i + 1] = fill.g;
    pixels[i + 2] = fill.b;
  }
}

// Does not check its arguments: x must be below width and y below height. In a picture 10 wide,
// (2, 1) is pixel 12 and begins at byte 36.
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
  // Clipping is done by the loop bounds: in a picture 10 wide, x = 8 with w = 5 paints columns 8
  // and 9 only.
  for (std::uint32_t yy = y; yy < y + h && yy < height; ++yy)
    for (std::uint32_t xx = x; xx < x + w && xx < width; ++xx) set(xx, yy, c);
}

bool encode_png(const image& img, const std::string& path, std::string* png, std::string* err) {
  ctx_ptr ctx = new_encoder(img.width, img.height, path, err);
  if (!ctx) return false;
  // Must be set before encoding starts, or there is no buffer for spng_get_png_buffer to hand
  // over.
  int rc = spng_set_option(ctx.get(), SPNG_ENCODE_TO_BUFFER, 1);
  if (rc == 0)
    rc = spng_encode_image(ctx.get(), img.pixels.data(), img.pixels.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
  if (rc != 0) {
    *err = path + ": cannot encode PNG: " + spng_strerror(rc);
    return false;
  }
  std::size_t len = 0;
  // The buffer becomes the caller's and comes from malloc, hence std::free. A null result leaves
  // the reason in rc.
  std::unique_ptr<void, decltype(&std::free)> buf(spng_get_png_buffer(ctx.get(), &len, &rc), &std::free);
  if (!buf) {
    *err = path + ": cannot encode PNG: " + spng_strerror(rc);
    return false;
  }
  png->assign(static_cast<const char*>(buf.get()), len);
  return true;
}

// ctx holds a raw pointer to *file as its stream, so file is declared first: members are destroyed
// in reverse order, and the encoder goes before the file it writes to.
struct png_writer::state {
  std::string path;
  std::uint32_t width = 0;
  std::uint32_t rows_left = 0;
  std::unique_ptr<new_file> file;
  ctx_ptr ctx;

  // *err for the encoder's failure rc: the file's own failure where the
  // encoder only passed it on. Always false.
  bool failed(int rc, std::string* err) const {
    // A failed write reaches the encoder as a bare SPNG_IO_ERROR; the file still knows which call
    // failed, so its account comes first.
    if (file->failure().call != nullptr) return write_failed(path, file->failure(), err);
    *err = path + ": cannot encode PNG: " + spng_strerror(rc);
    return false;
  }
};

namespace {

int write_to_file(spng_ctx*, void* user, void* data, std::size_t n) {
  return static_cast<new_file*>(user)->write(data, n) ? 0 : SPNG_IO_ERROR;
}

}  // namespace

png_writer::png_writer(std::unique_ptr<state> s) : s_(std::move(s)) {}
// Defined here because state is incomplete in the header, where unique_ptr could not delete it.
png_writer::~png_writer() = default;

std::unique_ptr<png_writer> png_writer::start(const std::string& path, std::uint32_t width, std::uint32_t height,
                                              std::string* err) {
  auto s = std::make_unique<state>();
  s->path = path;
  s->width = width;
  s->rows_left = height;
  // The encoder comes before the file, so a size it refuses is reported before a file is created.
  s->ctx = new_encoder(width, height, path, err);
  if (!s->ctx) return nullptr;
  io_failure why;
  s->file = new_file::create(path, &why);
  if (!s->file) {
    write_failed(path, why, err);
    return nullptr;
  }
  // The stream has to be set before encoding begins, because the first chunks are written as soon
  // as it does.
  int rc = spng_set_png_stream(s->ctx.get(), write_to_file, s->file.get());
  // With SPNG_ENCODE_PROGRESSIVE and no pixels this call only begins the picture; the rows follow
  // from add_rows.
  if (rc == 0)
    rc = spng_encode_image(s->ctx.get(), nullptr, 0, SPNG_FMT_PNG, SPNG_ENCODE_PROGRESSIVE | SPNG_ENCODE_FINALIZE);
  if (rc != 0) {
    s->failed(rc, err);
    return nullptr;
  }
  return std::unique_ptr<png_writer>(new png_writer(std::move(s)));
}

bool png_writer::add_rows(const image& band, std::string* err) {
  const std::size_t row_bytes = std::size_t{s_->width} * 3;
  // Checked before anything is encoded, so a band of the wrong size leaves the picture as it was.
  // With 10 rows left, a band of 12 is refused.
  if (band.width != s_->width || band.height > s_->rows_left) {
    *err = s_->path + ": cannot encode PNG: rows of the wrong size";
    return false;
  }
  // Counted before the rows are encoded, so after a failure rows_left no longer tells what was
  // written. A caller must stop at the first false, as write_png does.
  s_->rows_left -= band.height;
  for (std::uint32_t y = 0; y < band.height; ++y) {
    // The picture's last row answers SPNG_EOI, the file's chunks written.
    const int rc = spng_encode_row(s_->ctx.get(), &band.pixels[y * row_bytes], row_bytes);
    if (rc != 0 && rc != SPNG_EOI) return s_->failed(rc, err);
  }
  return true;
}

bool png_writer::finish(std::string* err) {
  // The encoder writes the closing chunks with the last row, so a file with rows missing would be
  // a cut PNG.
  if (s_->rows_left != 0) {
    *err = s_->path + ": cannot encode PNG: rows are missing";
    return false;
  }
  if (!s_->file->commit()) return write_failed(s_->path, s_->file->failure(), err);
  return put_in_place(*s_->file, s_->path, err);
}

bool write_png(const image& img, const std::string& path, std::string* err) {
  std::unique_ptr<png_writer> w = png_writer::start(path, img.width, img.height, err);
  return w && w->add_rows(img, err) && w->finish(err);
}

bool read_png(const std::string& path, image* out, std::string* err) {
  // Declared before ctx, so that the decoder reading from this stream is freed before the stream
  // is closed.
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
  // The limits must be in force before spng_get_ihdr reads the header, which then fails for a side
  // over 32768.
  int rc = spng_set_image_limits(ctx.get(), max_side, max_side);
  if (rc == 0) rc = spng_set_png_file(ctx.get(), f.get());
  if (rc == 0) rc = spng_get_ihdr(ctx.get(), &ihdr);
  if (rc == 0 && ihdr.bit_depth > 8) {
    *err = path + ": " + std::to_string(ihdr.bit_depth) + "-bit PNG is not supported";
    return false;
  }
  if (rc == 0) rc = spng_decoded_image_size(ctx.get(), SPNG_FMT_RGB8, &size);
  image img;
  if (rc == 0) {
    img = image(ihdr.width, ihdr.height);
    // The decoder writes size bytes into pixels, so both sides have to agree on width × height × 3
    // first.
    if (size != img.pixels.size()) rc = SPNG_EINTERNAL;
  }
  if (rc == 0) rc = spng_decode_image(ctx.get(), img.pixels.data(), size, SPNG_FMT_RGB8, 0);
  // Failures from any step above end here, and *out is still untouched.
  if (rc != 0) {
    *err = path + ": not a readable PNG: " + spng_strerror(rc);
    return false;
  }
  *out = std::move(img);
  return true;
}

}  // namespace mvlmap
