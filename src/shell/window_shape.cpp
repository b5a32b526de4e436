#include "shell/window_shape.h"

#include <algorithm>
#include <cstdint>

namespace mavo {
namespace {

// A character's outline comes to a few hundred; far more is no outline.
constexpr std::size_t kMaxRects = 16384;
// The X server's coordinates are 16-bit.
constexpr std::int64_t kMaxCoordinate = 32767;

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

Result<std::vector<platform::Rect>> read_drawn_area(const json& flat) {
  const auto fits = [](const json& v) {
    return v.is_number_unsigned() || (v.is_number_integer() && v.get<std::int64_t>() >= 0);
  };
  if (!flat.is_array() || flat.size() % 4 != 0 || !std::all_of(flat.begin(), flat.end(), fits))
    return fail("The window's shape must be rectangles of four whole numbers each: x, y, width and height.", 400);
  if (flat.size() / 4 > kMaxRects) return fail("The window's shape has too many rectangles.", 400);
  std::vector<platform::Rect> rects;
  rects.reserve(flat.size() / 4);
  for (std::size_t i = 0; i < flat.size(); i += 4) {
    // Cut before adding, so that huge values never overflow.
    std::int64_t v[4];
    for (std::size_t k = 0; k < 4; ++k)
      v[k] = static_cast<std::int64_t>(std::min<std::uint64_t>(flat[i + k].get<std::uint64_t>(), kMaxCoordinate));
    const std::int64_t right = std::min(v[0] + v[2], kMaxCoordinate), bottom = std::min(v[1] + v[3], kMaxCoordinate);
    if (right <= v[0] || bottom <= v[1]) continue;
    rects.push_back({static_cast<int>(v[0]), static_cast<int>(v[1]), static_cast<int>(right - v[0]),
                     static_cast<int>(bottom - v[1])});
  }
  return rects;
}

}  // namespace mavo
