// PNG writing and reading, checked by decoding what was written.
#include <gtest/gtest.h>
#include <spng.h>

#include <memory>
#include <string>
#include <vector>

#include "pictures/png_image.hpp"
#include "test_support.hpp"

using namespace mavpack;
using namespace mvlmap;

namespace {

TEST(PngImage, WritesAPictureThatReadsBackPixelForPixel) {
  scratch_dir dir;
  // The third argument fills the picture, so pixels not set below, such as (1, 1), must read back
  // as {1, 2, 3}.
  image img(5, 3, {1, 2, 3});
  img.set(0, 0, {255, 0, 0});
  img.set(4, 2, {0, 0, 255});
  // Starts at column 3 of 5, so of the ten columns asked for only 3 and 4 are painted; (4, 0) is
  // checked below.
  img.fill_rect(3, 0, 10, 1, {9, 9, 9});  // clipped at the right edge
  std::string err;
  ASSERT_TRUE(write_png(img, dir.file("a.png"), &err)) << err;
  EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"a.png"});  // no temporary left
  const bytes file = read_file(dir.file("a.png"));
  // The next line reads eight bytes from the start, so a shorter file has to stop the test here.
  ASSERT_GE(file.size(), 8u);
  EXPECT_EQ(bytes(file.begin(), file.begin() + 8), (bytes{0x89, 'P', 'N', 'G', 13, 10, 26, 10}));

  image back;
  ASSERT_TRUE(read_png(dir.file("a.png"), &back, &err)) << err;
  EXPECT_EQ(back.width, 5u);
  EXPECT_EQ(back.height, 3u);
  EXPECT_EQ(back.pixels, img.pixels);
  EXPECT_EQ(back.at(0, 0), (rgb{255, 0, 0}));
  EXPECT_EQ(back.at(4, 2), (rgb{0, 0, 255}));
  EXPECT_EQ(back.at(4, 0), (rgb{9, 9, 9}));
  EXPECT_EQ(back.at(1, 1), (rgb{1, 2, 3}));
}

// Encodes raw rows of the given colour type with the library directly, as
// another program would have written them.
void write_other_png(const std::string& path, std::uint8_t colour_type, const bytes& rows, std::uint32_t w,
                     std::uint32_t h, const spng_plte* plte = nullptr) {
  // A failed ASSERT leaves only this helper, not the test that called it. Such asserts also need a
  // function that returns void.
  spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
  ASSERT_NE(ctx, nullptr);
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  // Zeroed, so the compression, filter and interlace methods not set below are 0, which for
  // interlace means none.
  spng_ihdr ihdr{};
  ihdr.width = w;
  ihdr.height = h;
  ihdr.bit_depth = 8;
  ihdr.color_type = colour_type;
  EXPECT_EQ(spng_set_png_file(ctx, f), 0);
  EXPECT_EQ(spng_set_ihdr(ctx, &ihdr), 0);
  if (plte) {
    // The library takes a pointer to non-const, hence the copy.
    spng_plte copy = *plte;
    EXPECT_EQ(spng_set_plte(ctx, &copy), 0);
  }
  // SPNG_FMT_PNG says the rows are already in the layout the header describes, so rows must hold
  // exactly the bytes for w, h and the colour type. FINALIZE also writes the closing chunk.
  EXPECT_EQ(spng_encode_image(ctx, rows.data(), rows.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE), 0);
  // The context goes before the file it writes through; closing the file then flushes it, so that
  // the caller can read the picture at once.
  spng_ctx_free(ctx);
  std::fclose(f);
}

TEST(PngImage, ReadsGreyPaletteAndAlphaPicturesAsRgb) {
  scratch_dir dir;
  std::string err;
  image img;

  write_other_png(dir.file("grey.png"), SPNG_COLOR_TYPE_GRAYSCALE, bytes{0, 128, 255, 7}, 2, 2);
  ASSERT_TRUE(read_png(dir.file("grey.png"), &img, &err)) << err;
  EXPECT_EQ(img.at(1, 0), (rgb{128, 128, 128}));
  EXPECT_EQ(img.at(0, 1), (rgb{255, 255, 255}));

  // The first pixel has alpha 0 and must still come back as {10, 20, 30}: alpha is dropped, not
  // blended with a background.
  write_other_png(dir.file("rgba.png"), SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, bytes{10, 20, 30, 0, 40, 50, 60, 255}, 2,
                  1);
  ASSERT_TRUE(read_png(dir.file("rgba.png"), &img, &err)) << err;
  EXPECT_EQ(img.at(0, 0), (rgb{10, 20, 30}));
  EXPECT_EQ(img.at(1, 0), (rgb{40, 50, 60}));

  spng_plte plte{};
  plte.n_entries = 2;
  plte.entries[0] = {200, 100, 50, 255};
  plte.entries[1] = {1, 2, 3, 255};
  // The row holds indices, not colours: 1, 0, 0 picks the second entry once and then the first
  // entry twice.
  write_other_png(dir.file("pal.png"), SPNG_COLOR_TYPE_INDEXED, bytes{1, 0, 0}, 3, 1, &plte);
  ASSERT_TRUE(read_png(dir.file("pal.png"), &img, &err)) << err;
  EXPECT_EQ(img.width, 3u);
  EXPECT_EQ(img.at(0, 0), (rgb{1, 2, 3}));
  EXPECT_EQ(img.at(2, 0), (rgb{200, 100, 50}));
}

TEST(PngImage, APictureWrittenInBandsIsTheWholePicture) {
  scratch_dir dir;
  // Each pixel gets its own colour, so a row or band put in the wrong place shows. The largest
  // products, 6 * 30 = 180 and 5 * 40 = 200, fit a byte.
  image whole(7, 6);
  for (std::uint32_t y = 0; y < 6; ++y)
    for (std::uint32_t x = 0; x < 7; ++x)
      whole.set(x, y, {static_cast<std::uint8_t>(x * 30), static_cast<std::uint8_t>(y * 40), 7});
  std::string err;
  std::unique_ptr<png_writer> w = png_writer::start(dir.file("b.png"), 7, 6, &err);
  ASSERT_TRUE(w) << err;
  for (std::uint32_t y0 : {0u, 1u, 4u}) {  // bands of 1, 3 and 2 rows
    // The heights follow from the starts: rows 0, 1 to 3, and 4 to 5, six in all without a gap.
    const std::uint32_t h = y0 == 0 ? 1 : y0 == 1 ? 3 : 2;
    image band(7, h);
    for (std::uint32_t y = 0; y < h; ++y)
      for (std::uint32_t x = 0; x < 7; ++x) band.set(x, y, whole.at(x, y0 + y));
    ASSERT_TRUE(w->add_rows(band, &err)) << err;
  }
  // The picture gets its final name only in finish(), so until then nobody can find a half-written
  // b.png.
  EXPECT_EQ(list_dir(dir.path()).size(), 1u);  // only the temporary so far
  EXPECT_FALSE(file_exists(dir.file("b.png")));
  ASSERT_TRUE(w->finish(&err)) << err;
  EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"b.png"});
  image back;
  ASSERT_TRUE(read_png(dir.file("b.png"), &back, &err)) << err;
  EXPECT_EQ(back.width, 7u);
  EXPECT_EQ(back.height, 6u);
  EXPECT_EQ(back.pixels, whole.pixels);
}

TEST(PngImage, ABandedPictureMissingRowsOrGivenWrongOnesIsNotPutInPlace) {
  scratch_dir dir;
  std::string err;
  {
    // The writer lives in this block because its destruction removes the temporary; the directory
    // is listed only after the block ends.
    std::unique_ptr<png_writer> w = png_writer::start(dir.file("c.png"), 4, 4, &err);
    ASSERT_TRUE(w) << err;
    // Three of the four rows, which leaves finish() one short.
    ASSERT_TRUE(w->add_rows(image(4, 3), &err)) << err;
    EXPECT_FALSE(w->finish(&err));
    EXPECT_EQ(err, dir.file("c.png") + ": cannot encode PNG: rows are missing");
    EXPECT_FALSE(w->add_rows(image(3, 1), &err));  // too narrow
    // 3 + 2 rows would make five in a picture of four.
    EXPECT_FALSE(w->add_rows(image(4, 2), &err));  // one row too many
    EXPECT_EQ(err, dir.file("c.png") + ": cannot encode PNG: rows of the wrong size");
  }
  EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{});  // the temporary removed
}

TEST(PngImage, RefusesWhatIsNoPngAndReportsUnwritablePaths) {
  scratch_dir dir;
  std::string err;
  image img;
  write_file(dir.file("x.png"), bytes_of("not a picture"));
  EXPECT_FALSE(read_png(dir.file("x.png"), &img, &err));
  EXPECT_NE(err.find("x.png: not a readable PNG"), std::string::npos) << err;
  EXPECT_FALSE(read_png(dir.file("missing.png"), &img, &err));
  EXPECT_NE(err.find("missing.png: cannot open"), std::string::npos) << err;
  // The directory no/such does not exist, so the file cannot be created there.
  EXPECT_FALSE(write_png(image(1, 1), dir.file("no/such/dir.png"), &err));
  EXPECT_NE(err.find("dir.png: cannot create"), std::string::npos) << err;
}

}  // namespace
