#pragma once
// A window's bounding shape set on its X window itself.
#include <gdk/gdk.h>

#include <optional>
#include <vector>

#include "platform/platform.h"

namespace mavo::platform::gtk {

// Main thread. Cuts the realized X11 window to the rectangles (logical pixels),
// or makes all of it show again with none. GDK is not told: it keeps drawing
// the whole window and the server keeps what lies outside the shape off the
// screen. Told through GDK, where the shape grew the web view was never drawn
// again (it stayed black), and our other window below was not redrawn where
// it shrank. False when the window is not an X11 one.
bool set_x_bounding_shape(GdkWindow* window, const std::optional<std::vector<Rect>>& rects, int scale);

}  // namespace mavo::platform::gtk
