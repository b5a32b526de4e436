#pragma once
// X image rows to RGBA. Kept apart from the grabber so the pixel rules can be
// tested without a server.
#include <cstdint>
#include <vector>

namespace mavo::platform::x11 {

struct ImageLayout {
  const std::uint8_t* data = nullptr;
  int width = 0, height = 0;
  int bytes_per_line = 0;
  int bits_per_pixel = 0;
  int depth = 0;
  bool msb_first = false;  // the image's byte order
  unsigned long red_mask = 0, green_mask = 0, blue_mask = 0;
};

// RGBA rows top to bottom. A depth-24 image leaves its spare byte undefined
// (servers send 0), so its alpha is always opaque; only a depth-32 image keeps
// the alpha it has. Empty for a layout this does not read (not 32 bits a pixel).
std::vector<std::uint8_t> rgba_from_image(const ImageLayout& image);

}  // namespace mavo::platform::x11
