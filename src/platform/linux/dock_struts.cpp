/*
 * Works out which part of a monitor docks leave free when the window manager publishes no
 * _NET_WORKAREA on the root window. One half walks the X window tree and gathers the struts of
 * viewable windows; the other cuts a monitor's rectangle down by such a list and makes no X calls.
 * Strut widths count from the edges of the whole screen, not of a monitor.
 */
#include "platform/linux/dock_struts.h"

#include <X11/Xatom.h>

#include <algorithm>

#include "platform/linux/x11.h"

namespace mavo::platform::gtk {
namespace {

// Whether [a0, a1] (inclusive, as struts give their spans) meets [b0, b0 + length).
bool spans(long a0, long a1, long b0, long length) { return a0 < b0 + length && a1 >= b0; }

std::optional<Strut> strut_of(Display* dpy, Window w, x11::Atoms& atoms) {
  if (auto partial = x11::long_property(dpy, w, atoms["_NET_WM_STRUT_PARTIAL"], XA_CARDINAL); partial && partial->size() >= 12) {
    const auto& v = *partial;
    auto at = [&v](int i) { return static_cast<long>(v[i]); };
    return Strut{at(0), at(1), at(2), at(3), at(4), at(5), at(6), at(7), at(8), at(9), at(10), at(11)};
  }
  // The older form keeps its edges whole.
  if (auto whole = x11::long_property(dpy, w, atoms["_NET_WM_STRUT"], XA_CARDINAL); whole && whole->size() >= 4) {
    const auto& v = *whole;
    // An inclusive end beyond any X coordinate, so the span test passes on every monitor.
    constexpr long kAll = 1L << 30;
    return Strut{static_cast<long>(v[0]), static_cast<long>(v[1]), static_cast<long>(v[2]), static_cast<long>(v[3]),
                 0, kAll, 0, kAll, 0, kAll, 0, kAll};
  }
  return std::nullopt;
}

// Depth 1 from the root covers its children and their children, which reaches clients inside a
// window manager's frames. `seen` runs before the strut is read, with true for a direct child of
// the root.
void collect(Display* dpy, Window parent, int depth, x11::Atoms& atoms, std::vector<Strut>& out,
             const std::function<void(Window, bool)>& seen) {
  Window root = 0, up = 0, *children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(dpy, parent, &root, &up, &children, &count)) return;
  for (unsigned int i = 0; i < count; ++i) {
    XWindowAttributes a{};
    // A window can vanish after XQueryTree listed it; it is then skipped, as is an unmapped one
    // with its whole subtree.
    if (!XGetWindowAttributes(dpy, children[i], &a) || a.map_state != IsViewable) continue;
    if (seen) seen(children[i], parent == root);
    if (auto strut = strut_of(dpy, children[i], atoms)) out.push_back(*strut);
    if (depth > 0) collect(dpy, children[i], depth - 1, atoms, out, seen);
  }
  if (children) XFree(children);
}

}  // namespace

Rect free_of_struts(Rect m, Size screen, const std::vector<Strut>& struts) {
  long left = m.x, top = m.y, right = static_cast<long>(m.x) + m.width, bottom = static_cast<long>(m.y) + m.height;
  for (const Strut& s : struts) {
    if (s.left > 0 && spans(s.left_start_y, s.left_end_y, m.y, m.height)) left = std::max(left, s.left);
    // With a screen 3840 wide, a right strut of 50 gives 3790; a monitor ending at 1920 keeps its
    // edge.
    if (s.right > 0 && spans(s.right_start_y, s.right_end_y, m.y, m.height)) right = std::min(right, screen.width - s.right);
    if (s.top > 0 && spans(s.top_start_x, s.top_end_x, m.x, m.width)) top = std::max(top, s.top);
    if (s.bottom > 0 && spans(s.bottom_start_x, s.bottom_end_x, m.x, m.width))
      bottom = std::min(bottom, screen.height - s.bottom);
  }
  // A left strut of 1970 meant for a monitor starting at 1920 would leave nothing of one spanning
  // 0 to 1920, which therefore stays whole.
  if (right <= left || bottom <= top) return m;
  return {static_cast<int>(left), static_cast<int>(top), static_cast<int>(right - left), static_cast<int>(bottom - top)};
}

std::optional<std::vector<Strut>> struts_without_work_area(Display* dpy) {
  x11::Atoms atoms(dpy);
  return struts_without_work_area(dpy, atoms, {});
}

std::optional<std::vector<Strut>> struts_without_work_area(Display* dpy, x11::Atoms& atoms,
                                                           const std::function<void(Window, bool)>& seen) {
  x11::ErrorTrap trap(dpy);
  const Window root = DefaultRootWindow(dpy);
  // No value means a work area is published; an empty list means no struts were found.
  if (x11::long_property(dpy, root, atoms["_NET_WORKAREA"], XA_CARDINAL)) return std::nullopt;
  std::vector<Strut> out;
  collect(dpy, root, 1, atoms, out, seen);
  trap.sync();
  return out;
}

}  // namespace mavo::platform::gtk
