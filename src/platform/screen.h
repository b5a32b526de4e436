#pragma once
// One copy of the primary monitor's pixels.
#include <cstdint>
#include <memory>
#include <vector>

#include "core/result.h"

namespace mavo::platform {

struct RgbaImage {
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> pixels;  // red, green, blue, alpha; rows top to bottom
};

class ScreenGrabber {
 public:
  virtual ~ScreenGrabber() = default;
  // Any thread (the blocking pool); opens its own connection. The primary
  // monitor, or the first one when none is marked primary. Fails with
  // "No display found" without monitors, or a sentence naming what failed.
  virtual Result<RgbaImage> grab_primary() = 0;
};

std::unique_ptr<ScreenGrabber> make_screen_grabber();

}  // namespace mavo::platform
