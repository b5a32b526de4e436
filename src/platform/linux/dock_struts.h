#pragma once
// The room docks and panels keep for themselves at the screen's edges, for a
// window manager that publishes no work area (i3): each says it in its
// struts, which such a manager leaves for others to read.
#include <X11/Xlib.h>

#include <functional>
#include <optional>
#include <vector>

#include "platform/linux/x11.h"
#include "platform/platform.h"

namespace mavo::platform::gtk {

// One window's _NET_WM_STRUT_PARTIAL: the width or height it keeps at each
// edge of the screen (root window pixels), and along which span of that edge.
struct Strut {
  long left = 0, right = 0, top = 0, bottom = 0;
  long left_start_y = 0, left_end_y = 0, right_start_y = 0, right_end_y = 0;
  long top_start_x = 0, top_end_x = 0, bottom_start_x = 0, bottom_end_x = 0;
  bool operator==(const Strut&) const = default;
};

// The monitor (root window pixels) less what the struts keep of it, on a
// screen of that size; the monitor whole when they keep it all.
Rect free_of_struts(Rect monitor, Size screen, const std::vector<Strut>& struts);

// Main thread or a connection of the caller's own. The struts of the mapped
// windows at the top of the window tree and of the windows just inside them
// (a window manager's frames hold its clients); none when the window manager
// publishes a work area (_NET_WORKAREA) of its own, which is then the one to go by.
std::optional<std::vector<Strut>> struts_without_work_area(Display* dpy);
// The same with the connection's atoms; seen(w, top) runs for each mapped
// window read, top for those at the top of the tree.
std::optional<std::vector<Strut>> struts_without_work_area(Display* dpy, x11::Atoms& atoms,
                                                           const std::function<void(Window, bool top)>& seen);

}  // namespace mavo::platform::gtk
