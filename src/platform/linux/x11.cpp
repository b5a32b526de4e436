#include "platform/linux/x11.h"

#include <X11/Xatom.h>
#include <gdk/gdkx.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>

namespace mavo::platform::x11 {

namespace {

// Xlib has one error handler for the whole process, so traps of every
// connection and thread share it and find their own by connection.
std::mutex g_mutex;
std::vector<ErrorTrap*> g_traps;  // innermost last
XErrorHandler g_previous = nullptr;

struct XFreeDeleter {
  void operator()(unsigned char* p) const {
    if (p) XFree(p);
  }
};

}  // namespace

int trap_error(Display* dpy, XErrorEvent* event) {
  {
    std::lock_guard lock(g_mutex);
    for (auto it = g_traps.rbegin(); it != g_traps.rend(); ++it) {
      if ((*it)->m_dpy != dpy) continue;
      if ((*it)->m_code == 0) (*it)->m_code = event->error_code;
      return 0;
    }
  }
  return g_previous ? g_previous(dpy, event) : 0;
}

Result<DisplayPtr> open_display(std::string_view needs_x11) {
  const char* name = std::getenv("DISPLAY");
  if (!name || !*name) return fail(std::string(needs_x11), 503);
  DisplayPtr dpy(XOpenDisplay(name));
  if (!dpy) return fail(std::string(needs_x11), 503);
  return dpy;
}

Result<Display*> toolkit_display(std::string_view needs_x11) {
  GdkDisplay* display = gdk_display_get_default();
  if (!display || !GDK_IS_X11_DISPLAY(display)) return fail(std::string(needs_x11), 503);
  return GDK_DISPLAY_XDISPLAY(display);
}

ErrorTrap::ErrorTrap(Display* dpy) : m_dpy(dpy) {
  std::lock_guard lock(g_mutex);
  // The toolkit installs its handler when it opens its display; ours goes on
  // top whenever it is not the current one, and hands the rest to it.
  XErrorHandler current = XSetErrorHandler(&trap_error);
  if (current != &trap_error) g_previous = current;
  g_traps.push_back(this);
}

ErrorTrap::~ErrorTrap() {
  XSync(m_dpy, False);
  std::lock_guard lock(g_mutex);
  g_traps.erase(std::remove(g_traps.begin(), g_traps.end(), this), g_traps.end());
}

int ErrorTrap::sync() {
  XSync(m_dpy, False);
  std::lock_guard lock(g_mutex);
  return m_code;
}

Atom Atoms::operator[](const char* name) {
  auto it = m_atoms.find(name);
  if (it != m_atoms.end()) return it->second;
  Atom atom = XInternAtom(m_dpy, name, False);
  m_atoms.emplace(name, atom);
  return atom;
}

namespace {

// Reads a whole property; the caller's trap keeps a vanished window harmless.
bool read_property(Display* dpy, Window w, Atom property, Atom type, int want_format,
                   std::unique_ptr<unsigned char, XFreeDeleter>& data, unsigned long& items) {
  Atom actual = None;
  int format = 0;
  unsigned long after = 0;
  unsigned char* raw = nullptr;
  ErrorTrap trap(dpy);
  int status = XGetWindowProperty(dpy, w, property, 0, 1L << 16, False, type, &actual, &format, &items, &after, &raw);
  data.reset(raw);
  if (status != Success || trap.sync() != 0) return false;
  return actual == type && format == want_format && data;
}

}  // namespace

std::optional<std::vector<unsigned long>> long_property(Display* dpy, Window w, Atom property, Atom type) {
  std::unique_ptr<unsigned char, XFreeDeleter> data;
  unsigned long items = 0;
  if (!read_property(dpy, w, property, type, 32, data, items)) return std::nullopt;
  // Format 32 comes as an array of long whatever the size of long.
  const auto* values = reinterpret_cast<const unsigned long*>(data.get());
  return std::vector<unsigned long>(values, values + items);
}

std::optional<std::string> text_property(Display* dpy, Window w, Atom property, Atom type) {
  std::unique_ptr<unsigned char, XFreeDeleter> data;
  unsigned long items = 0;
  if (!read_property(dpy, w, property, type, 8, data, items)) return std::nullopt;
  return std::string(reinterpret_cast<const char*>(data.get()), items);
}

std::optional<Window> active_window(Display* dpy, Atoms& atoms) {
  auto active = long_property(dpy, DefaultRootWindow(dpy), atoms["_NET_ACTIVE_WINDOW"], XA_WINDOW);
  if (!active || active->empty() || (*active)[0] == None) return std::nullopt;
  return static_cast<Window>((*active)[0]);
}

}  // namespace mavo::platform::x11
