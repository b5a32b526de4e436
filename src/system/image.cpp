/*
 * Scales RGBA pictures and converts them to and from PNG, and to Base64. For a capture,
 * width_limit settles the widest result, scaled_size the target that keeps the proportions, and
 * resize_triangle resamples in two passes, one per direction, with the weights taps works out.
 * Pixels are packed rows of four bytes each, and the buffers passed in must hold width * height *
 * 4 bytes.
 */
#include "system/image.h"

#include <openssl/evp.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace mavo::capture {
namespace {

// weights[k] belongs to source line first + k.
struct Tap {
  std::uint32_t first = 0;
  std::vector<float> weights;  // normalised to a sum of 1
};

// For each target line, the source lines it draws on and their weights.
std::vector<Tap> taps(std::uint32_t source, std::uint32_t target) {
  // Both counts must be at least 1: source - 1 below would wrap at 0.
  std::vector<Tap> out(target);
  const float ratio = static_cast<float>(source) / static_cast<float>(target);
  // When shrinking, the triangle widens with the ratio so that no source line is skipped; when
  // enlarging it stays at 1, which blends neighbouring lines.
  const float support = std::max(1.0f, ratio);
  for (std::uint32_t i = 0; i < target; ++i) {
    const float centre = (static_cast<float>(i) + 0.5f) * ratio;
    const float lo = std::max(0.0f, std::floor(centre - support));
    auto left = static_cast<std::uint32_t>(std::min(lo, static_cast<float>(source - 1)));
    auto right = static_cast<std::uint32_t>(std::min(std::ceil(centre + support), static_cast<float>(source)));
    right = std::max(right, left + 1);
    Tap& tap = out[i];
    tap.first = left;
    float sum = 0;
    for (std::uint32_t line = left; line < right; ++line) {
      // The centre is measured from the picture's edge, where line n covers n to n + 1; taking off
      // 0.5 compares it with the middle of each line.
      const float w = std::max(0.0f, 1.0f - std::abs((static_cast<float>(line) - (centre - 0.5f)) / support));
      tap.weights.push_back(w);
      sum += w;
    }
    // The border cuts off part of the triangle, and without this the outer lines would come out
    // darker.
    if (sum > 0)
      for (float& w : tap.weights) w /= sum;
  }
  return out;
}

}  // namespace

// No value means 1600; a given 0 becomes 320 and 5000 becomes 3840.
std::uint32_t width_limit(const std::uint32_t* max_width) {
  if (!max_width) return 1600;
  return std::clamp<std::uint32_t>(*max_width, 320, 3840);
}

// Never enlarges. 2560 x 1440 with a limit of 1600 gives 1440 * 1600 / 2560 = 900 lines. The
// product is taken in 64 bits so it can't overflow, and a very flat picture keeps at least one
// line.
Dimensions scaled_size(std::uint32_t width, std::uint32_t height, std::uint32_t limit) {
  if (width <= limit) return {width, height};
  const auto h = static_cast<std::uint64_t>(height) * limit / width;
  return {limit, static_cast<std::uint32_t>(std::max<std::uint64_t>(1, h))};
}

platform::RgbaImage resize_triangle(const platform::RgbaImage& image, std::uint32_t width, std::uint32_t height) {
  const std::uint32_t sw = image.width, sh = image.height;
  // Rows first, kept fractional.
  std::vector<float> mid(static_cast<std::size_t>(sw) * height * 4);
  // mid is as wide as the source and as high as the target. It starts at zero, so each row is
  // summed in place, and rounding waits until the second pass.
  const auto rows = taps(sh, height);
  for (std::uint32_t y = 0; y < height; ++y) {
    const Tap& tap = rows[y];
    float* out = &mid[static_cast<std::size_t>(y) * sw * 4];
    for (std::size_t k = 0; k < tap.weights.size(); ++k) {
      const std::uint8_t* in = &image.pixels[static_cast<std::size_t>(tap.first + k) * sw * 4];
      const float w = tap.weights[k];
      for (std::size_t i = 0; i < static_cast<std::size_t>(sw) * 4; ++i) out[i] += w * in[i];
    }
  }
  platform::RgbaImage result;
  result.width = width;
  result.height = height;
  result.pixels.resize(static_cast<std::size_t>(width) * height * 4);
  const auto cols = taps(sw, width);
  for (std::uint32_t y = 0; y < height; ++y) {
    const float* in = &mid[static_cast<std::size_t>(y) * sw * 4];
    std::uint8_t* out = &result.pixels[static_cast<std::size_t>(y) * width * 4];
    for (std::uint32_t x = 0; x < width; ++x) {
      const Tap& tap = cols[x];
      float acc[4] = {0, 0, 0, 0};
      for (std::size_t k = 0; k < tap.weights.size(); ++k) {
        const float* p = &in[static_cast<std::size_t>(tap.first + k) * 4];
        for (int c = 0; c < 4; ++c) acc[c] += tap.weights[k] * p[c];
      }
      // Float error can push a sum slightly past 255, and converting an out-of-range float to a
      // byte is undefined.
      for (int c = 0; c < 4; ++c) out[x * 4 + c] = static_cast<std::uint8_t>(std::clamp(std::round(acc[c]), 0.0f, 255.0f));
    }
  }
  return result;
}

Result<std::string> encode_png(const platform::RgbaImage& image) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  png.width = image.width;
  png.height = image.height;
  png.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  // With no buffer this call only works out the size; the second one writes. A row stride of 0
  // means packed rows.
  if (!png_image_write_to_memory(&png, nullptr, &size, 0, image.pixels.data(), 0, nullptr)) {
    std::string why = png.message;
    png_image_free(&png);
    return fail("The screenshot could not be encoded: " + why);
  }
  std::string out(size, '\0');
  if (!png_image_write_to_memory(&png, out.data(), &size, 0, image.pixels.data(), 0, nullptr)) {
    std::string why = png.message;
    png_image_free(&png);
    return fail("The screenshot could not be encoded: " + why);
  }
  out.resize(size);
  return out;
}

Result<platform::RgbaImage> decode_png(std::string_view bytes) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  const auto failed = [&png] {
    std::string why = png.message;
    png_image_free(&png);
    return fail("The picture could not be read: " + why);
  };
  if (!png_image_begin_read_from_memory(&png, bytes.data(), bytes.size())) return failed();
  // Set after the header is read, which fills in the file's own format. It makes libpng convert to
  // RGBA and decides what PNG_IMAGE_SIZE counts.
  png.format = PNG_FORMAT_RGBA;
  platform::RgbaImage image;
  image.width = png.width;
  image.height = png.height;
  image.pixels.resize(PNG_IMAGE_SIZE(png));
  if (!png_image_finish_read(&png, nullptr, image.pixels.data(), 0, nullptr)) return failed();
  // No free is needed here: a successful finish releases libpng's memory itself.
  return image;
}

std::string base64(std::string_view bytes) {
  // Four characters for every three bytes begun, so 5 bytes give 8. EVP_EncodeBlock also writes a
  // NUL after them, which lands on the string's own terminator and isn't counted in n.
  std::string out(4 * ((bytes.size() + 2) / 3), '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  return out;
}

}  // namespace mavo::capture
