#pragma once
// What tells that the screen's work area may be another: the work area a
// window manager publishes on the root window (_NET_WORKAREA), another
// manager taking over, and, while none is published (i3), the docks'
// struts and the docks coming and going. The server reports each; the struts
// are read again only after such a report, so nothing is asked of the server
// while the desktop stays as it is.
#include <X11/Xlib.h>

#include <optional>
#include <set>
#include <vector>

#include "platform/linux/dock_struts.h"
#include "platform/linux/x11.h"

namespace mavo::platform::gtk {

// Used by the thread of its connection alone, which it does not own: a
// connection of its own, so that the events it asks for are no other code's.
class WorkAreaWatch {
 public:
  explicit WorkAreaWatch(Display* dpy);
  // Whether the event (of its connection) may have changed the work area;
  // reads what it needs to tell.
  bool notice(const XEvent& event);
  // The docks' struts while the window manager publishes no work area (see
  // struts_without_work_area), as last read; none while it publishes one.
  const std::optional<std::vector<Strut>>& struts() const { return m_struts; }

 private:
  // Reads whether a work area is published, and the struts while it is not,
  // watching the windows that may keep some.
  void read();

  Display* m_dpy;
  x11::Atoms m_atoms;
  Window m_root;
  std::optional<std::vector<Strut>> m_struts;
  std::optional<bool> m_structure;  // the root's windows coming and going are watched
  std::set<Window> m_watched;
};

}  // namespace mavo::platform::gtk
