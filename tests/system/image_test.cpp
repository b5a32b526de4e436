// The screenshot's way to the page: width limit, scaled size, the triangle
// filter, PNG and Base64.
#include <gtest/gtest.h>
#include <png.h>

#include "platform/linux/ximage_pixels.h"
#include "system/image.h"

namespace mavo::capture {
namespace {

// Fills a w x h picture with one colour, four bytes a pixel, with no padding between rows.
platform::RgbaImage solid(std::uint32_t w, std::uint32_t h, std::array<std::uint8_t, 4> rgba) {
  platform::RgbaImage img{w, h, {}};
  for (std::size_t i = 0; i < std::size_t(w) * h; ++i) img.pixels.insert(img.pixels.end(), rgba.begin(), rgba.end());
  return img;
}

TEST(CaptureSize, WidthLimitAndScaledSize) {
  // Without a wish the limit is 1600; a given one is held within 320 to 3840, ends included.
  const std::uint32_t small = 100, big = 5000, mid = 1280;
  EXPECT_EQ(width_limit(nullptr), 1600u);
  EXPECT_EQ(width_limit(&small), 320u);
  EXPECT_EQ(width_limit(&big), 3840u);
  EXPECT_EQ(width_limit(&mid), 1280u);
  struct Case {
    std::uint32_t w, h, limit;
    Dimensions want;
  };
  // A limit above the picture's width changes nothing. 1921x1081 under 1280 gives 1081 * 1280 /
  // 1921 = 720.3, so 720; 4000x1 under 320 would give a height of 0.08, which is kept at 1.
  for (auto c : {Case{2560, 1440, 1600, {1600, 900}}, Case{2560, 1440, 3840, {2560, 1440}},
                 Case{1200, 800, 1600, {1200, 800}}, Case{1921, 1081, 1280, {1280, 720}},
                 Case{4000, 1, 320, {320, 1}}})
    EXPECT_EQ(scaled_size(c.w, c.h, c.limit), c.want) << c.w << "x" << c.h << " under " << c.limit;
}

TEST(CaptureResize, TriangleFilterArithmetic) {
  // A solid image stays exactly its colour at any size.
  auto red = resize_triangle(solid(64, 48, {200, 10, 30, 255}), 20, 15);
  ASSERT_EQ(red.pixels.size(), 20u * 15 * 4);
  for (std::size_t i = 0; i < red.pixels.size(); i += 4)
    ASSERT_EQ((std::array{red.pixels[i], red.pixels[i + 1], red.pixels[i + 2], red.pixels[i + 3]}),
              (std::array<std::uint8_t, 4>{200, 10, 30, 255}));
  // Halving the row 0,0,255,255: ratio and support 2, centres 1 and 3. The
  // first pixel weighs sources 0,1,2 by 0.75,0.75,0.25 (sum 1.75): 63.75/1.75
  // = 36.4 -> 36; the second sources 1,2,3 by 0.25,0.75,0.75: 218.6 -> 219.
  platform::RgbaImage row{4, 1, {}};
  // Each value is repeated for red, green and blue with full alpha, so index 0 is the first
  // pixel's red, 4 the second pixel's red and 3 the first pixel's alpha.
  for (std::uint8_t v : {0, 0, 255, 255}) row.pixels.insert(row.pixels.end(), {v, v, v, 255});
  auto half = resize_triangle(row, 2, 1);
  EXPECT_EQ(half.pixels[0], 36);
  EXPECT_EQ(half.pixels[4], 219);
  EXPECT_EQ(half.pixels[3], 255);
}

TEST(CapturePng, RoundTripKeepsEveryPixel) {
  platform::RgbaImage img{3, 2, {}};
  // Each pixel differs from the others, and the alphas of 100 to 105 are partial, so swapped
  // channels, reordered pixels or colours multiplied by alpha would all show.
  for (int i = 0; i < 6; ++i)
    img.pixels.insert(img.pixels.end(), {std::uint8_t(i * 40), std::uint8_t(255 - i), std::uint8_t(i), std::uint8_t(100 + i)});
  auto png = encode_png(img);
  ASSERT_TRUE(png.ok());
  ASSERT_EQ(png.value().compare(0, 8, "\x89PNG\r\n\x1a\n"), 0);
  png_image back{};
  // libpng's simplified reader refuses a png_image whose version was not set before the first
  // call.
  back.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_memory(&back, png.value().data(), png.value().size()));
  EXPECT_EQ(back.width, 3u);
  EXPECT_EQ(back.height, 2u);
  EXPECT_TRUE(back.format & PNG_FORMAT_FLAG_ALPHA);
  // The format asked for must be set after the header is read, which fills in the file's own, and
  // before PNG_IMAGE_SIZE, which depends on it: 3 x 2 x 4 = 24 bytes here.
  back.format = PNG_FORMAT_RGBA;
  std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(back));
  ASSERT_TRUE(png_image_finish_read(&back, nullptr, pixels.data(), 0, nullptr));
  EXPECT_EQ(pixels, img.pixels);
}

TEST(CaptureBase64, StandardAlphabetWithPadding) {
  struct Case {
    std::string in, out;
  };
  // One byte left over takes two padding signs, two take one. The bytes fb ff fe split into the
  // six-bit values 62, 63, 63, 62, which reach both special characters of the standard alphabet, +
  // and /.
  for (const auto& c : std::vector<Case>{{"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"},
                                         {"\xfb\xff\xfe", "+//+"}}) {
    auto text = base64(c.in);
    EXPECT_EQ(text, c.out) << c.in;
  }
  // 100 bytes make 34 groups, the last one padded, of 4 characters each: 136. No line breaks are
  // put in, however long the text.
  const std::string long_text = base64(std::string(100, 'a'));
  EXPECT_EQ(long_text.size(), 136u);
  EXPECT_EQ(long_text.find('\n'), std::string::npos);
}

TEST(CapturePixels, AlphaRuleByDepth) {
  // One pixel, little-endian 0xAARRGGBB with a zero spare byte.
  const std::uint8_t bgra[4] = {0x30, 0x20, 0x10, 0x00};
  // Read as little-endian the bytes are 0x00102030, and the masks pick red 0x10, green 0x20 and
  // blue 0x30. At depth 24 the top byte is no alpha, so the pixel comes out opaque.
  platform::x11::ImageLayout layout{bgra, 1, 1, 4, 32, 24, false, 0xff0000, 0x00ff00, 0x0000ff};
  EXPECT_EQ(platform::x11::rgba_from_image(layout), (std::vector<std::uint8_t>{0x10, 0x20, 0x30, 255}));
  layout.depth = 32;  // an image with real alpha keeps it
  EXPECT_EQ(platform::x11::rgba_from_image(layout), (std::vector<std::uint8_t>{0x10, 0x20, 0x30, 0}));
  const std::uint8_t argb[4] = {0x00, 0x10, 0x20, 0x30};
  // The same value 0x00102030 with its bytes in big-endian order must give the same pixel.
  platform::x11::ImageLayout msb{argb, 1, 1, 4, 32, 24, true, 0xff0000, 0x00ff00, 0x0000ff};
  EXPECT_EQ(platform::x11::rgba_from_image(msb), (std::vector<std::uint8_t>{0x10, 0x20, 0x30, 255}));
  layout.bits_per_pixel = 16;  // not a layout this reads
  EXPECT_TRUE(platform::x11::rgba_from_image(layout).empty());
}

}  // namespace
}  // namespace mavo::capture
