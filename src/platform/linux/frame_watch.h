#pragma once
// The window manager's frames around a window that are of its very size, and
// what tells that they changed: the server reports the window and each window
// around it being resized, moved inside its parent or put into another, as a
// manager takes decorations off, frames a window anew or is replaced. Nothing
// is asked of the server until such a report comes.
#include <X11/Xlib.h>

#include <vector>

namespace mavo::platform::gtk {

class FrameWatch {
 public:
  // The connection's thread. Finds the frames just over `ours` that are of its
  // size (innermost first) and watches it and every window around it, up to
  // the root, for changes. Round trips to the server.
  std::vector<Window> find(Display* dpy, Window ours);
  // Forgets what it watched (the window is gone); asks nothing of the server.
  void forget();

  enum class Change {
    none,
    resized,   // a window around it, or its place in its parent: the frames are looked for again
    reframed,  // it or a window around it was put into another, or one ended: a new frame
  };
  // What an event of the connection means for the frames. Asks nothing of the server.
  Change notice(const XEvent& event);

 private:
  struct Watched {
    Window window;
    int width, height, border;
    bool selected;  // its structure events were asked for here, not before
  };
  void unwatch(Display* dpy, const std::vector<Window>& keep);

  Window m_ours = None;
  int m_x = 0, m_y = 0;  // its place in its parent
  std::vector<Watched> m_around;  // from its parent outwards
};

}  // namespace mavo::platform::gtk
