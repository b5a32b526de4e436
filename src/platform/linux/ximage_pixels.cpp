/*
 * Turns a 32-bit-per-pixel image into tightly packed RGBA bytes. Each pixel is assembled into one
 * integer in the image's byte order, and the masks then pick the channels out of it. A layout that
 * fails the checks gives an empty vector.
 */
#include "platform/linux/ximage_pixels.h"

#include <bit>

namespace mavo::platform::x11 {
namespace {

// Scales a masked field to 0..255 with rounding; the mask's bits must be contiguous. Mask 0xF800
// gives shift 11 and max 31, so a field of 16 becomes (4080 + 15) / 31 = 132.
std::uint8_t channel(std::uint32_t pixel, unsigned long mask) {
  if (mask == 0) return 0;
  const int shift = std::countr_zero(static_cast<std::uint32_t>(mask));
  const std::uint32_t max = static_cast<std::uint32_t>(mask) >> shift;
  const std::uint32_t v = (pixel & static_cast<std::uint32_t>(mask)) >> shift;
  return static_cast<std::uint8_t>(max == 255 ? v : (v * 255 + max / 2) / max);
}

}  // namespace

std::vector<std::uint8_t> rgba_from_image(const ImageLayout& image) {
  if (image.bits_per_pixel != 32 || !image.data || image.width <= 0 || image.height <= 0) return {};
  if (image.bytes_per_line < image.width * 4) return {};
  const unsigned long colour = image.red_mask | image.green_mask | image.blue_mask;
  const bool own_alpha = image.depth == 32;
  std::vector<std::uint8_t> out(static_cast<std::size_t>(image.width) * image.height * 4);
  std::uint8_t* o = out.data();
  for (int y = 0; y < image.height; ++y) {
    // Each row starts from the stride, so padding at a row's end is skipped.
    const std::uint8_t* row = image.data + static_cast<std::size_t>(y) * image.bytes_per_line;
    for (int x = 0; x < image.width; ++x, row += 4, o += 4) {
      const std::uint32_t p = image.msb_first
                                  ? (std::uint32_t(row[0]) << 24 | std::uint32_t(row[1]) << 16 | std::uint32_t(row[2]) << 8 | row[3])
                                  : (std::uint32_t(row[3]) << 24 | std::uint32_t(row[2]) << 16 | std::uint32_t(row[1]) << 8 | row[0]);
      o[0] = channel(p, image.red_mask);
      o[1] = channel(p, image.green_mask);
      o[2] = channel(p, image.blue_mask);
      // Alpha is whatever bits the colour masks leave: 0xFF000000 when they fill the low 24.
      o[3] = own_alpha ? channel(p, ~colour & 0xFFFFFFFFul) : 255;
    }
  }
  return out;
}

}  // namespace mavo::platform::x11
