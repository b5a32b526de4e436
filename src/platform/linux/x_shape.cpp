#include "platform/linux/x_shape.h"

#include <X11/Xlib.h>
#include <X11/extensions/shape.h>
#include <gdk/gdkx.h>

#include <algorithm>
#include <limits>

namespace mavo::platform::gtk {
namespace {

short to_short(long v) {
  return static_cast<short>(std::clamp<long>(v, std::numeric_limits<short>::min(), std::numeric_limits<short>::max()));
}

unsigned short to_ushort(long v) {
  return static_cast<unsigned short>(std::clamp<long>(v, 0, std::numeric_limits<unsigned short>::max()));
}

}  // namespace

bool set_x_bounding_shape(GdkWindow* window, const std::optional<std::vector<Rect>>& rects, int scale) {
  if (!window || !GDK_IS_X11_WINDOW(window)) return false;
  Display* dpy = GDK_DISPLAY_XDISPLAY(gdk_window_get_display(window));
  const Window xid = GDK_WINDOW_XID(window);
  GdkDisplay* display = gdk_window_get_display(window);
  gdk_x11_display_error_trap_push(display);
  if (!rects) {
    XShapeCombineMask(dpy, xid, ShapeBounding, 0, 0, None, ShapeSet);
  } else {
    // The server speaks physical pixels.
    std::vector<XRectangle> boxes;
    boxes.reserve(rects->size());
    for (const auto& r : *rects)
      boxes.push_back({to_short(long{r.x} * scale), to_short(long{r.y} * scale), to_ushort(long{r.width} * scale),
                       to_ushort(long{r.height} * scale)});
    XShapeCombineRectangles(dpy, xid, ShapeBounding, 0, 0, boxes.data(), static_cast<int>(boxes.size()), ShapeSet,
                            Unsorted);
  }
  gdk_x11_display_error_trap_pop_ignored(display);
  return true;
}

}  // namespace mavo::platform::gtk
