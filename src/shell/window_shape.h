#pragma once
// What of the companion window shows and what takes the mouse. Without a
// compositing manager a transparent window is drawn opaque (black where
// nothing is drawn), so there the window is cut to what it paints, frame by
// frame. With one all of it shows, blended away where nothing is drawn, and
// only what it paints takes the mouse, so the clear space around her is the
// desktop's to click. Click-through takes the mouse away from all of it.
#include "core/result.h"
#include "platform/platform.h"

namespace mavo {

struct ShapeFacts {
  bool composited = true;
  bool click_through = false;
  platform::ShapeSupport support;
};

// Whether the window is cut to what it paints.
bool shape_wanted(const ShapeFacts& facts);
// Whether, all of it shown, only what it paints takes the mouse.
bool input_shape_wanted(const ShapeFacts& facts);

// The shape for the window; fails when click-through is asked of a display
// that cannot shape input.
Result<platform::WindowShape> plan_window_shape(const ShapeFacts& facts);

}  // namespace mavo
