#include "platform/linux/work_area_watch.h"

namespace mavo::platform::gtk {

WorkAreaWatch::WorkAreaWatch(Display* dpy) : m_dpy(dpy), m_atoms(dpy), m_root(DefaultRootWindow(dpy)) {
  for (const char* name : {"_NET_WORKAREA", "_NET_SUPPORTING_WM_CHECK", "_NET_WM_STRUT", "_NET_WM_STRUT_PARTIAL"})
    (void)m_atoms[name];
  read();
}

void WorkAreaWatch::read() {
  x11::ErrorTrap trap(m_dpy);
  auto struts = struts_without_work_area(m_dpy, m_atoms, [this](Window w, bool top) {
    // A window's strut may change, and a frame may come to hold a dock.
    if (m_watched.insert(w).second) XSelectInput(m_dpy, w, PropertyChangeMask | (top ? SubstructureNotifyMask : 0));
  });
  // Without a published work area, a dock mapped or ended anywhere changes it;
  // with one, the windows' comings and goings (every move) are not wanted.
  const bool structure = struts.has_value();
  if (structure != m_structure) {
    XSelectInput(m_dpy, m_root, PropertyChangeMask | (structure ? SubstructureNotifyMask : 0));
    m_structure = structure;
  }
  m_struts = std::move(struts);
  trap.sync();
}

bool WorkAreaWatch::notice(const XEvent& e) {
  switch (e.type) {
    case PropertyNotify: {
      const Atom a = e.xproperty.atom;
      if (e.xproperty.window == m_root) {
        if (a != m_atoms["_NET_WORKAREA"] && a != m_atoms["_NET_SUPPORTING_WM_CHECK"]) return false;
        read();
        return true;
      }
      if (a != m_atoms["_NET_WM_STRUT"] && a != m_atoms["_NET_WM_STRUT_PARTIAL"]) return false;
      break;
    }
    case DestroyNotify:
      m_watched.erase(e.xdestroywindow.window);
      break;
    case MapNotify:
    case UnmapNotify:
    case ReparentNotify:
      break;
    default:
      return false;
  }
  // Only the struts tell, and only while no work area is published: with
  // one, the window manager publishes the change itself.
  if (!m_struts) return false;
  const auto before = m_struts;
  read();
  return m_struts != before;
}

}  // namespace mavo::platform::gtk
