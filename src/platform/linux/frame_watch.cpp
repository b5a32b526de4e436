#include "platform/linux/frame_watch.h"

#include <algorithm>

#include "platform/linux/x11.h"

namespace mavo::platform::gtk {
namespace {

// Deeper than any window manager nests its frames.
constexpr int kMaxDepth = 32;

// Adds the structure events of w to what this connection asks of it; true
// when they were not asked for before.
bool select_structure(Display* dpy, Window w, const XWindowAttributes& a) {
  if (a.your_event_mask & StructureNotifyMask) return false;
  XSelectInput(dpy, w, a.your_event_mask | StructureNotifyMask);
  return true;
}

}  // namespace

std::vector<Window> FrameWatch::find(Display* dpy, Window ours) {
  std::vector<Window> frames;
  x11::ErrorTrap trap(dpy);
  XWindowAttributes own{};
  if (!XGetWindowAttributes(dpy, ours, &own)) {
    unwatch(dpy, {});
    m_ours = None;
    return frames;
  }
  m_ours = ours;
  m_x = own.x;
  m_y = own.y;
  select_structure(dpy, ours, own);
  std::vector<Watched> around;
  bool framed = true;  // each window so far is of its size, at its place
  Window w = ours;
  for (int depth = 0; depth < kMaxDepth; ++depth) {
    Window root = None, parent = None, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(dpy, w, &root, &parent, &children, &count)) break;
    if (children) XFree(children);
    if (!parent || parent == root) break;
    XWindowAttributes a{};
    if (!XGetWindowAttributes(dpy, parent, &a)) break;
    const auto known = std::find_if(m_around.begin(), m_around.end(), [&](const Watched& x) { return x.window == parent; });
    const bool selected = select_structure(dpy, parent, a) || (known != m_around.end() && known->selected);
    around.push_back({parent, a.width, a.height, a.border_width, selected});
    if (framed) {
      int x = 0, y = 0;
      Window child = None;
      // A frame with more in it than the window (a title, a border) keeps its clicks there.
      framed = XTranslateCoordinates(dpy, ours, parent, 0, 0, &x, &y, &child) && x == 0 && y == 0 &&
               a.width == own.width && a.height == own.height;
      if (framed) frames.push_back(parent);
    }
    w = parent;
  }
  std::vector<Window> keep;
  for (const auto& a : around) keep.push_back(a.window);
  unwatch(dpy, keep);
  m_around = std::move(around);
  return frames;
}

void FrameWatch::unwatch(Display* dpy, const std::vector<Window>& keep) {
  for (const Watched& a : m_around) {
    if (!a.selected || std::find(keep.begin(), keep.end(), a.window) != keep.end()) continue;
    // A window it no longer lies in: left as this connection found it. It may be gone (the trap outside).
    XWindowAttributes now{};
    if (XGetWindowAttributes(dpy, a.window, &now)) XSelectInput(dpy, a.window, now.your_event_mask & ~StructureNotifyMask);
  }
}

void FrameWatch::forget() {
  m_ours = None;
  m_around.clear();
}

FrameWatch::Change FrameWatch::notice(const XEvent& e) {
  if (m_ours == None) return Change::none;
  const auto around = [this](Window w) {
    return std::find_if(m_around.begin(), m_around.end(), [w](const Watched& a) { return a.window == w; });
  };
  switch (e.type) {
    case ReparentNotify:
      if (e.xreparent.window == m_ours || around(e.xreparent.window) != m_around.end()) return Change::reframed;
      return Change::none;
    case DestroyNotify:
      return around(e.xdestroywindow.window) != m_around.end() ? Change::reframed : Change::none;
    case ConfigureNotify: {
      const XConfigureEvent& c = e.xconfigure;
      // A window manager's own report of a move says where on the screen, not where in the frame.
      if (c.send_event) return Change::none;
      if (c.window == m_ours) {
        // Straight on the root (no frame), its place is where it is on the screen.
        if (m_around.empty() || (c.x == m_x && c.y == m_y)) return Change::none;
        m_x = c.x;
        m_y = c.y;
        return Change::resized;
      }
      auto it = around(c.window);
      // Moving her (a walk, a drag) moves her frames only: nothing to look for.
      if (it == m_around.end() || (c.width == it->width && c.height == it->height && c.border_width == it->border))
        return Change::none;
      it->width = c.width;
      it->height = c.height;
      it->border = c.border_width;
      return Change::resized;
    }
    default:
      return Change::none;
  }
}

}  // namespace mavo::platform::gtk
