#include "platform/linux/window_owner.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <cstdio>
#include <optional>

#include "core/text.h"
#include "net/utf8.h"
#include "platform/linux/x11.h"

namespace mavo::platform::gtk {
namespace {

// Deeper than a panel nests the window that owns its tray.
constexpr int kMaxDepth = 8;
constexpr std::size_t kMaxName = 64;

// Another program's bytes as a name for a log line: ill-formed bytes
// replaced, control characters (a terminal's escapes among them) gone.
std::string plain_name(std::string_view raw) {
  const std::string text = utf8::decode_lossy(raw);
  std::string out;
  std::size_t at = 0;
  char32_t c = 0;
  for (std::size_t from = 0; from < text.size() && utf8::next(text, at, c); from = at) {
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) continue;
    out.append(text, from, at - from);
  }
  return shorten(utf8::trim_white_space(out), kMaxName);
}

std::string this_host() {
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

// The command name of a process of this machine, "" when none runs by that id.
std::string process_name(unsigned long pid) {
  std::string name;
  if (FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/comm").c_str(), "r")) {
    char line[64] = {};
    if (std::fgets(line, sizeof line, f)) name = line;
    std::fclose(f);
  }
  return plain_name(name);
}

struct Names {
  std::string instance, process, title;
  std::optional<unsigned long> pid;
};

// What the window itself says of its program.
Names names_of(Display* dpy, Window w, x11::Atoms& atoms) {
  Names n;
  XClassHint hint{};
  if (XGetClassHint(dpy, w, &hint)) {
    if (hint.res_name) n.instance = plain_name(hint.res_name);
    if (hint.res_name) XFree(hint.res_name);
    if (hint.res_class) XFree(hint.res_class);
  }
  if (auto pid = x11::long_property(dpy, w, atoms["_NET_WM_PID"], XA_CARDINAL); pid && !pid->empty() && (*pid)[0] > 0) {
    // A process id means a process of this machine only when the window says it runs here.
    auto machine = x11::text_property(dpy, w, XA_WM_CLIENT_MACHINE, XA_STRING);
    if (!machine || *machine == this_host()) {
      n.pid = (*pid)[0];
      n.process = process_name(*n.pid);
    }
  }
  if (auto title = x11::text_property(dpy, w, atoms["_NET_WM_NAME"], atoms["UTF8_STRING"])) n.title = plain_name(*title);
  if (n.title.empty())
    if (auto title = x11::text_property(dpy, w, XA_WM_NAME, XA_STRING)) n.title = plain_name(*title);
  return n;
}

}  // namespace

std::string program_of_window(Display* dpy, Window w) {
  x11::ErrorTrap trap(dpy);
  x11::Atoms atoms(dpy);
  for (int depth = 0; w != None && depth < kMaxDepth; ++depth) {
    const Names n = names_of(dpy, w, atoms);
    std::string name = !n.instance.empty() ? n.instance : !n.process.empty() ? n.process : n.title;
    if (!name.empty()) return n.pid ? name + " (pid " + std::to_string(*n.pid) + ")" : name;
    Window root = None, parent = None, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(dpy, w, &root, &parent, &children, &count)) break;
    if (children) XFree(children);
    w = parent == root ? None : parent;
  }
  return {};
}

}  // namespace mavo::platform::gtk
