#pragma once
// A private X server for one test program: no window manager, so the test
// itself says which window is active. Skipped when Xvfb is not installed.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <initializer_list>
#include <string>
#include <vector>

namespace mavo::test_support {

class PrivateXvfb {
 public:
  // Starts Xvfb with one screen of the size given and points $DISPLAY at it.
  bool start(int width, int height) {
    int fds[2];
    if (pipe(fds) != 0) return false;
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    const std::string fd = std::to_string(fds[1]);
    m_pid = fork();
    if (m_pid == 0) {
      close(fds[0]);
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp", "-br",
             static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    if (m_pid < 0) return close(fds[0]), false;
    std::string number;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (number.empty()) return false;
    m_display = ":" + number;
    setenv("DISPLAY", m_display.c_str(), 1);
    return true;
  }
  ~PrivateXvfb() {
    if (m_pid > 0) {
      kill(m_pid, SIGTERM);
      waitpid(m_pid, nullptr, 0);
    }
  }
  const std::string& display() const { return m_display; }

 private:
  pid_t m_pid = -1;
  std::string m_display;
};

// Windows a test makes on its own connection, and the root properties a
// window manager would set.
class TestWindows {
 public:
  explicit TestWindows(const std::string& display) : m_dpy(XOpenDisplay(display.c_str())) {}
  ~TestWindows() {
    if (m_dpy) XCloseDisplay(m_dpy);
  }
  bool ok() const { return m_dpy != nullptr; }
  Display* dpy() const { return m_dpy; }

  Window make(int x, int y, unsigned w, unsigned h, unsigned long rgb) {
    Window win = XCreateSimpleWindow(m_dpy, DefaultRootWindow(m_dpy), x, y, w, h, 0, 0, rgb);
    XMapRaised(m_dpy, win);
    XSync(m_dpy, False);
    return win;
  }
  void set_title(Window w, const std::string& title) {
    XChangeProperty(m_dpy, w, atom("_NET_WM_NAME"), atom("UTF8_STRING"), 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(title.data()), static_cast<int>(title.size()));
    XSync(m_dpy, False);
  }
  // WM_NAME alone, of the given type ("STRING", "COMPOUND_TEXT", "UTF8_STRING"), as its raw bytes.
  void set_wm_name(Window w, const char* type, const std::string& bytes) {
    XChangeProperty(m_dpy, w, XA_WM_NAME, atom(type), 8, PropModeReplace, reinterpret_cast<const unsigned char*>(bytes.data()),
                    static_cast<int>(bytes.size()));
    XSync(m_dpy, False);
  }
  // WM_CLASS as its raw bytes: the instance and the class, each ended by a NUL.
  void set_class(Window w, const std::string& bytes) {
    XChangeProperty(m_dpy, w, XA_WM_CLASS, XA_STRING, 8, PropModeReplace, reinterpret_cast<const unsigned char*>(bytes.data()),
                    static_cast<int>(bytes.size()));
    XSync(m_dpy, False);
  }
  void set_pid(Window w, long pid) { set_longs(w, "_NET_WM_PID", XA_CARDINAL, {pid}); }
  void set_fullscreen(Window w) { set_longs(w, "_NET_WM_STATE", XA_ATOM, {static_cast<long>(atom("_NET_WM_STATE_FULLSCREEN"))}); }
  void activate(Window w) { set_longs(DefaultRootWindow(m_dpy), "_NET_ACTIVE_WINDOW", XA_WINDOW, {static_cast<long>(w)}); }

 private:
  Atom atom(const char* name) { return XInternAtom(m_dpy, name, False); }
  void set_longs(Window w, const char* property, Atom type, std::initializer_list<long> values) {
    std::vector<long> v(values);
    XChangeProperty(m_dpy, w, atom(property), type, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(v.data()),
                    static_cast<int>(v.size()));
    XSync(m_dpy, False);
  }
  Display* m_dpy;
};

}  // namespace mavo::test_support
