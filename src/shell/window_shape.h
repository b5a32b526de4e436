#pragma once
// What of the companion window shows and what takes the mouse. Without a
// compositing manager a transparent window is drawn opaque (black where
// nothing is drawn), so there the window is cut to what its page draws;
// click-through takes the mouse away from all of it.
#include <optional>
#include <vector>

#include "core/json.h"
#include "platform/platform.h"

namespace mavo {

struct ShapeFacts {
  bool composited = true;
  bool click_through = false;
  platform::ShapeSupport support;
  // What the page last said it draws; nothing until it has said.
  std::optional<std::vector<platform::Rect>> drawn;
};

// Whether the window is cut to what the page draws, so the page should say.
bool shape_wanted(const ShapeFacts& facts);

// The shape for the window; fails when click-through is asked of a display
// that cannot shape input.
Result<platform::WindowShape> plan_window_shape(const ShapeFacts& facts);

// Reads the page's rectangles, given flat as x, y, width, height (CSS pixels,
// which are the window's logical pixels): empty ones dropped, the rest cut to
// what a window can have, not to the window's size of the moment, which may
// be about to change.
Result<std::vector<platform::Rect>> read_drawn_area(const json& flat);

}  // namespace mavo
