#include "shell/window_shape.h"

#include <algorithm>
#include <cstdint>

namespace mavo {
namespace {

// A character's outline comes to a few hundred; far more is no outline.
constexpr std::size_t kMaxRects = 16384;

}  // namespace

bool shape_wanted(const ShapeFacts& facts) { return !facts.composited && facts.support.bounding; }

Result<platform::WindowShape> plan_window_shape(const ShapeFacts& facts) {
  if (facts.click_through && !facts.support.input)
    return fail("Click-through needs input shapes, which this display doesn't support.");
  platform::WindowShape shape;
  // Until the page has said what it draws, the whole window shows, as before.
  if (shape_wanted(facts) && facts.drawn) {
    shape.bounding = *facts.drawn;
    if (facts.support.input) shape.input = *facts.drawn;
  }
  if (facts.click_through) shape.input = std::vector<platform::Rect>{};
  return shape;
}

Result<std::vector<platform::Rect>> read_drawn_area(const json& flat, platform::Size window) {
  const auto fits = [](const json& v) {
    return v.is_number_unsigned() || (v.is_number_integer() && v.get<std::int64_t>() >= 0);
  };
  if (!flat.is_array() || flat.size() % 4 != 0 || !std::all_of(flat.begin(), flat.end(), fits))
    return fail("The window's shape must be rectangles of four whole numbers each: x, y, width and height.", 400);
  if (flat.size() / 4 > kMaxRects) return fail("The window's shape has too many rectangles.", 400);
  std::vector<platform::Rect> rects;
  rects.reserve(flat.size() / 4);
  const std::int64_t width = std::max(0, window.width), height = std::max(0, window.height);
  for (std::size_t i = 0; i < flat.size(); i += 4) {
    // Anything beyond the window is cut off first, so huge values never overflow.
    const auto at = [&](std::size_t k) { return std::min<std::uint64_t>(flat[i + k].get<std::uint64_t>(), 1u << 30); };
    const std::int64_t x = static_cast<std::int64_t>(at(0)), y = static_cast<std::int64_t>(at(1));
    const std::int64_t x0 = std::min(x, width), y0 = std::min(y, height);
    const std::int64_t x1 = std::min(x + static_cast<std::int64_t>(at(2)), width);
    const std::int64_t y1 = std::min(y + static_cast<std::int64_t>(at(3)), height);
    if (x1 <= x0 || y1 <= y0) continue;
    rects.push_back({static_cast<int>(x0), static_cast<int>(y0), static_cast<int>(x1 - x0), static_cast<int>(y1 - y0)});
  }
  return rects;
}

}  // namespace mavo
