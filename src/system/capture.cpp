#include "system/capture.h"

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "system/image.h"

namespace mavo::capture {
namespace {

// The window manager needs a moment to take the hidden window off the screen.
constexpr auto kHideSettle = std::chrono::milliseconds(180);

// Runs fn on the main loop and waits for its answer; fallback when the loop
// does not get to it in time.
bool on_main(App& app, std::function<bool()> fn, bool fallback, std::chrono::milliseconds wait) {
  auto done = std::make_shared<std::promise<bool>>();
  auto answer = done->get_future();
  app.desktop().post_to_main([done, fn = std::move(fn)] { done->set_value(fn()); });
  if (answer.wait_for(wait) != std::future_status::ready) return fallback;
  return answer.get();
}

}  // namespace

Result<json> capture_primary(platform::ScreenGrabber& grabber, std::uint32_t limit) {
  auto grabbed = grabber.grab_primary();
  if (!grabbed) return grabbed.error();
  platform::RgbaImage image = std::move(grabbed.value());
  if (image.width == 0 || image.height == 0) return fail("No display found");
  if (image.pixels.size() < static_cast<std::size_t>(image.width) * image.height * 4) return fail("Unexpected capture format");
  image.pixels.resize(static_cast<std::size_t>(image.width) * image.height * 4);
  const Dimensions size = scaled_size(image.width, image.height, limit);
  if (size.width != image.width) image = resize_triangle(image, size.width, size.height);
  auto png = encode_png(image);
  if (!png) return png.error();
  return json{{"mimeType", "image/png"}, {"base64", base64(png.value())}, {"width", image.width}, {"height", image.height}};
}

Result<json> capture_with_windows_hidden(App& app, platform::ScreenGrabber& grabber, std::uint32_t limit, Hide hide,
                                         std::chrono::milliseconds main_loop_wait) {
  // Two overlapping captures would show a window in the middle of the
  // second one; they take turns.
  static std::mutex one_at_a_time;
  std::lock_guard lock(one_at_a_time);
  // A hide the main loop gets to only after the wait ran out must not happen
  // at all, and one that did happen is always undone: the show below is
  // posted after the hide, so the loop runs it later, however late that is.
  struct Hiding {
    std::atomic<bool> abandoned{false};
    std::vector<std::string> hidden;  // main loop only
  };
  auto hiding = std::make_shared<Hiding>();
  std::vector<std::string> labels{"companion"};
  if (hide == Hide::AllWindows) labels.emplace_back("panel");
  const bool hidden = on_main(
      app,
      [&app, hiding, labels] {
        if (hiding->abandoned) return false;
        for (const auto& label : labels) {
          auto* window = app.desktop().window(label);
          if (!window || !window->visible()) continue;
          window->hide();
          hiding->hidden.push_back(label);
        }
        return !hiding->hidden.empty();
      },
      false, main_loop_wait);
  if (!hidden) hiding->abandoned = true;
  if (hidden) std::this_thread::sleep_for(kHideSettle);
  Result<json> result = fail(kInternalError);
  try {
    result = capture_primary(grabber, limit);
  } catch (const std::exception& e) {
    result = fail(std::string("The screen capture failed: ") + e.what());
  }
  on_main(
      app,
      [&app, hiding] {
        // The panel last, so it is the one in front with the focus for the review.
        for (auto it = hiding->hidden.begin(); it != hiding->hidden.end(); ++it)
          if (auto* window = app.desktop().window(*it)) window->show();
        return true;
      },
      true, main_loop_wait);
  return result;
}

}  // namespace mavo::capture
