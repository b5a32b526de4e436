#pragma once
// What the X11 pieces (shortcuts, the foreground watcher, screen capture and
// the fullscreen test) share: a connection as a result that says an X11
// session is needed, a trap for protocol errors, and interned atoms.
#include <X11/Xlib.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/result.h"

namespace mavo::platform::x11 {

struct DisplayClose {
  void operator()(Display* d) const {
    if (d) XCloseDisplay(d);
  }
};
using DisplayPtr = std::unique_ptr<Display, DisplayClose>;

// Any thread. A connection of the caller's own to $DISPLAY, used by that thread
// alone; fails with the caller's sentence (that the feature needs an X11
// session) when there is none: Wayland without Xwayland, no session at all.
Result<DisplayPtr> open_display(std::string_view needs_x11);

// Main thread. The toolkit's own connection, owned by the toolkit; the same
// failure without an X11 display.
Result<Display*> toolkit_display(std::string_view needs_x11);

// Catches the protocol errors of one connection while it lives, instead of
// Xlib's default of ending the process. Errors of other connections pass on
// to whatever handler was installed before (the toolkit's). Nests.
class ErrorTrap {
 public:
  explicit ErrorTrap(Display* dpy);
  ~ErrorTrap();
  ErrorTrap(const ErrorTrap&) = delete;
  ErrorTrap& operator=(const ErrorTrap&) = delete;
  // Waits until the server handled every request so far; the first error's
  // code, 0 for none.
  int sync();

 private:
  friend int trap_error(Display*, XErrorEvent*);
  Display* m_dpy;
  int m_code = 0;
};

// Atoms of one connection, interned on first use. Used by the connection's thread.
class Atoms {
 public:
  explicit Atoms(Display* dpy) : m_dpy(dpy) {}
  Atom operator[](const char* name);

 private:
  Display* m_dpy;
  std::unordered_map<std::string, Atom> m_atoms;
};

// A window property of 32-bit items (CARDINAL, WINDOW, ATOM) as longs; none
// when the window or the property is missing or of another type.
std::optional<std::vector<unsigned long>> long_property(Display* dpy, Window w, Atom property, Atom type);
// A text property's bytes; none when missing or of another type.
std::optional<std::string> text_property(Display* dpy, Window w, Atom property, Atom type);

// The active window as the window manager reports it; none when there is
// none or no window manager tells.
std::optional<Window> active_window(Display* dpy, Atoms& atoms);

}  // namespace mavo::platform::x11
