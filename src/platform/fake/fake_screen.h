#pragma once
// A scripted screen: the image or the failure the next grab gives.
#include <atomic>
#include <functional>
#include <string>

#include "platform/screen.h"

namespace mavo::platform::fake {

class FakeScreenGrabber final : public ScreenGrabber {
 public:
  Result<RgbaImage> grab_primary() override {
    ++grabs;
    if (on_grab) on_grab();
    if (!error.empty()) return fail(error);
    return image;
  }

  RgbaImage image;
  std::string error;
  std::function<void()> on_grab;  // runs on the grabbing thread, before the answer
  std::atomic<int> grabs{0};
};

}  // namespace mavo::platform::fake
