// The window in front from the window manager's _NET_ACTIVE_WINDOW. The
// watcher is one thread with a connection of its own that sleeps in poll()
// on that connection and an eventfd, which stop() writes to.
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <memory>
#include <mutex>
#include <thread>

#include "core/log.h"
#include "platform/foreground.h"
#include "platform/linux/x11.h"

namespace mavo::platform {
namespace {

constexpr const char* kNeedsX11 = "Desktop awareness needs an X11 desktop session.";

std::string latin1_to_utf8(const std::string& bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// WM_NAME as the window set it: STRING (Latin-1), or COMPOUND_TEXT (ISO 2022,
// which reaches beyond Latin-1) and UTF8_STRING, which Xlib makes UTF-8.
// None when the window has none or it cannot be converted.
std::optional<std::string> wm_name(Display* dpy, Window w) {
  XTextProperty prop{};
  Status got = 0;
  {
    x11::ErrorTrap trap(dpy);  // the window may be gone by now
    got = XGetWMName(dpy, w, &prop);
    if (trap.sync() != 0) got = 0;
  }
  std::unique_ptr<unsigned char, int (*)(void*)> value(prop.value, XFree);
  if (!got || !value || prop.format != 8) return std::nullopt;
  if (prop.encoding == XA_STRING)
    return latin1_to_utf8(std::string(reinterpret_cast<const char*>(prop.value), prop.nitems));
  char** list = nullptr;
  int count = 0;
  // A positive answer counts characters Xlib could not convert and put its
  // default text in place of; the rest of the title is still worth having.
  if (Xutf8TextPropertyToTextList(dpy, &prop, &list, &count) < Success || !list) return std::nullopt;
  std::string title;
  for (int i = 0; i < count; ++i) title += list[i];
  XFreeStringList(list);
  return title;
}

std::string exe_of(std::uint32_t pid) {
  if (pid == 0) return "";
  char buf[PATH_MAX];
  const std::string link = "/proc/" + std::to_string(pid) + "/exe";
  ssize_t n = readlink(link.c_str(), buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
}

// WM_CLASS holds two Latin-1 strings, each ended by a NUL: the instance, then
// the class. The class names the program ("firefox" where the instance is
// "Navigator"); a window that sets only the instance is named by that.
std::string window_class(Display* dpy, Window w) {
  auto bytes = x11::text_property(dpy, w, XA_WM_CLASS, XA_STRING);
  if (!bytes) return "";
  const std::string& b = *bytes;
  const std::size_t end = b.find('\0');
  const std::string instance = b.substr(0, end);
  const std::string klass = end == std::string::npos ? std::string() : b.substr(end + 1, b.find('\0', end + 1) - end - 1);
  return latin1_to_utf8(klass.empty() ? instance : klass);
}

std::optional<ForegroundWindow> read_window(Display* dpy, x11::Atoms& atoms) {
  auto active = x11::active_window(dpy, atoms);
  if (!active) return std::nullopt;
  ForegroundWindow w;
  if (auto pid = x11::long_property(dpy, *active, atoms["_NET_WM_PID"], XA_CARDINAL); pid && !pid->empty())
    w.pid = static_cast<std::uint32_t>((*pid)[0]);
  if (auto name = x11::text_property(dpy, *active, atoms["_NET_WM_NAME"], atoms["UTF8_STRING"])) {
    w.title = *name;
  } else if (auto legacy = wm_name(dpy, *active)) {
    w.title = *legacy;
  }
  w.exe_path = exe_of(w.pid);
  w.window_class = window_class(dpy, *active);
  return w;
}

class X11ForegroundWatch final : public ForegroundWatch {
 public:
  ~X11ForegroundWatch() override { stop(); }

  std::optional<ForegroundWindow> read() override {
    auto dpy = x11::open_display(kNeedsX11);
    if (!dpy) return std::nullopt;
    x11::Atoms atoms(dpy->get());
    return read_window(dpy->get(), atoms);
  }

  Result<void> start(std::function<void(const ForegroundWindow&)> on_change) override {
    std::lock_guard lock(m_mutex);
    if (m_thread.joinable()) return {};
    auto dpy = x11::open_display(kNeedsX11);
    if (!dpy) return dpy.error();
    int wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake < 0) {
      log_error("foreground watch", "eventfd failed");
      return fail("Desktop awareness could not start its watcher.");
    }
    Display* raw = dpy->get();
    XSelectInput(raw, DefaultRootWindow(raw), PropertyChangeMask);
    XFlush(raw);
    try {
      m_thread = std::thread([dpy = std::move(dpy.value()), wake, on_change = std::move(on_change)]() mutable {
        watch(std::move(dpy), wake, on_change);
      });
    } catch (const std::system_error& e) {
      log_error("foreground watch", e.what());
      close(wake);
      return fail("Desktop awareness could not start its watcher.");
    }
    m_wake = wake;
    return {};
  }

  void stop() override {
    std::lock_guard lock(m_mutex);
    if (!m_thread.joinable()) return;
    const std::uint64_t one = 1;
    if (write(m_wake, &one, sizeof one) < 0) log_error("foreground watch", "could not wake the watcher");
    m_thread.join();
    close(m_wake);
    m_wake = -1;
  }

  bool running() const override {
    std::lock_guard lock(m_mutex);
    return m_thread.joinable();
  }

  bool fullscreen() override {
    auto dpy = x11::open_display(kNeedsX11);
    if (!dpy) return false;
    x11::Atoms atoms(dpy->get());
    auto active = x11::active_window(dpy->get(), atoms);
    if (!active) return false;
    auto state = x11::long_property(dpy->get(), *active, atoms["_NET_WM_STATE"], XA_ATOM);
    const Atom full = atoms["_NET_WM_STATE_FULLSCREEN"];
    return state && std::find(state->begin(), state->end(), full) != state->end();
  }

 private:
  static void watch(x11::DisplayPtr dpy, int wake, const std::function<void(const ForegroundWindow&)>& on_change) {
    Display* d = dpy.get();
    x11::Atoms atoms(d);
    const Atom active = atoms["_NET_ACTIVE_WINDOW"];
    pollfd fds[2] = {{ConnectionNumber(d), POLLIN, 0}, {wake, POLLIN, 0}};
    for (;;) {
      bool changed = false;
      while (XPending(d) > 0) {
        XEvent e;
        XNextEvent(d, &e);
        if (e.type == PropertyNotify && e.xproperty.atom == active) changed = true;
      }
      if (changed)
        if (auto w = read_window(d, atoms)) on_change(*w);
      fds[0].revents = fds[1].revents = 0;
      if (poll(fds, 2, -1) < 0 && errno != EINTR) break;
      if (fds[1].revents) break;
      if (fds[0].revents & (POLLERR | POLLHUP)) break;
    }
  }

  mutable std::mutex m_mutex;
  std::thread m_thread;
  int m_wake = -1;
};

}  // namespace

std::unique_ptr<ForegroundWatch> make_foreground_watch() { return std::make_unique<X11ForegroundWatch>(); }

}  // namespace mavo::platform
