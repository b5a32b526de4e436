#pragma once
// What a screenshot goes through before it reaches a page: scaled down to a
// width, written as PNG, and put in Base64 text.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/result.h"
#include "platform/screen.h"

namespace mavo::capture {

// The widest image wanted: 1600 when not given, else clamped to 320..3840.
std::uint32_t width_limit(const std::uint32_t* max_width);

struct Dimensions {
  std::uint32_t width = 0, height = 0;
  bool operator==(const Dimensions&) const = default;
};
// The size an image gets under the limit: unchanged when no wider, else
// limit x max(1, height * limit / width), so the height is never limited alone.
Dimensions scaled_size(std::uint32_t width, std::uint32_t height, std::uint32_t limit);

// Linear (triangle) resampling, rows first, then columns; each channel
// rounded to the nearest integer at the end.
platform::RgbaImage resize_triangle(const platform::RgbaImage& image, std::uint32_t width, std::uint32_t height);

// 8-bit RGBA, not interlaced, the encoder's default compression.
Result<std::string> encode_png(const platform::RgbaImage& image);
// Any PNG, as 8-bit RGBA with straight alpha.
Result<platform::RgbaImage> decode_png(std::string_view bytes);
// Standard alphabet with padding, no line breaks.
std::string base64(std::string_view bytes);

}  // namespace mavo::capture
