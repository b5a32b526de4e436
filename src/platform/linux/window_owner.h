#pragma once
// Which program an X window belongs to, for the log: another program sets
// what it is called (and may set nothing, or anything), so the name is told
// from what there is and cut to plain text.
#include <X11/Xlib.h>

#include <string>

namespace mavo::platform::gtk {

// The connection's thread. The program's name from the window or, when it
// has none, from the windows it lies in: its class's instance name, else the
// name of its process (_NET_WM_PID, when it runs on this machine), else its
// title; followed by " (pid N)" when the process is known. Empty when nothing
// names it. The window may be gone (the trap inside).
std::string program_of_window(Display* dpy, Window w);

}  // namespace mavo::platform::gtk
