// Which program a window is, for the log, from what another program set on
// it (a tray manager's selection window): its class, its process, its title,
// or those of the window it lies in; plain text whatever the bytes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "platform/linux/window_owner.h"
#include "tests/common/xvfb.h"

namespace mavo {
namespace {

using platform::gtk::program_of_window;

// What a window says of itself; empty members are not set.
struct Owner {
  std::string wm_class{};  // instance and class, each ended by a NUL
  bool own_pid = false;  // this test's process id
  long pid = 0;          // else this one (0: none)
  std::string machine{};   // WM_CLIENT_MACHINE; "here" is this machine's name
  std::string net_name{};  // _NET_WM_NAME (UTF-8)
  std::string wm_name{};   // WM_NAME (STRING)
  bool inside = false;   // the window lies in another, which says this instead
};

struct OwnerCase {
  const char* name;
  Owner owner;
  std::string expected;  // "{comm}" and "{pid}" stand for this process's name and id
};
void PrintTo(const OwnerCase& c, std::ostream* os) { *os << c.name; }

std::string own_comm() {
  std::ifstream f("/proc/self/comm");
  std::string line;
  std::getline(f, line);
  return line;
}

std::string host_name() {
  char name[256] = {};
  gethostname(name, sizeof name - 1);
  return name;
}

std::string expand(std::string text) {
  for (const auto& [key, value] : {std::pair<std::string, std::string>{"{comm}", own_comm()},
                                   std::pair<std::string, std::string>{"{pid}", std::to_string(getpid())}}) {
    for (auto at = text.find(key); at != std::string::npos; at = text.find(key)) text.replace(at, key.size(), value);
  }
  return text;
}

test_support::PrivateXvfb& server() {
  static test_support::PrivateXvfb s;
  static const bool started = s.start(640, 480);
  (void)started;
  return s;
}

class OwnerTable : public ::testing::TestWithParam<OwnerCase> {};

TEST_P(OwnerTable, NamesTheProgram) {
  if (server().display().empty()) GTEST_SKIP() << "Xvfb is not installed";
  Display* dpy = XOpenDisplay(server().display().c_str());
  ASSERT_TRUE(dpy);
  const Owner& o = GetParam().owner;
  const Window outer = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 100, 20, 0, 0, 0);
  const Window w = o.inside ? XCreateSimpleWindow(dpy, outer, 0, 0, 10, 10, 0, 0, 0) : outer;
  const Window says = outer;  // the window that carries the names
  const auto text = [&](Atom property, Atom type, const std::string& bytes) {
    XChangeProperty(dpy, says, property, type, 8, PropModeReplace, reinterpret_cast<const unsigned char*>(bytes.data()),
                    static_cast<int>(bytes.size()));
  };
  if (!o.wm_class.empty()) text(XA_WM_CLASS, XA_STRING, o.wm_class);
  if (const long pid = o.own_pid ? getpid() : o.pid) {
    XChangeProperty(dpy, says, XInternAtom(dpy, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&pid), 1);
  }
  if (!o.machine.empty()) text(XA_WM_CLIENT_MACHINE, XA_STRING, o.machine == "here" ? host_name() : o.machine);
  if (!o.net_name.empty()) text(XInternAtom(dpy, "_NET_WM_NAME", False), XInternAtom(dpy, "UTF8_STRING", False), o.net_name);
  if (!o.wm_name.empty()) text(XA_WM_NAME, XA_STRING, o.wm_name);
  XSync(dpy, False);
  EXPECT_EQ(program_of_window(dpy, w), expand(GetParam().expected));
  XCloseDisplay(dpy);
}

constexpr long kNoSuchProcess = 0x3ffffffe;

INSTANTIATE_TEST_SUITE_P(
    Cases, OwnerTable,
    ::testing::Values(
        OwnerCase{"trayer: a title and a process, no class", {.own_pid = true, .wm_name = "panel"}, "{comm} (pid {pid})"},
        OwnerCase{"a class alone", {.wm_class = std::string("stalonetray\0stalonetray\0", 24)}, "stalonetray"},
        OwnerCase{"a class and a process", {.wm_class = std::string("tint2\0Tint2\0", 12), .own_pid = true},
                  "tint2 (pid {pid})"},
        OwnerCase{"a process said to run here", {.own_pid = true, .machine = "here"}, "{comm} (pid {pid})"},
        OwnerCase{"a process of another machine is not this one's",
                  {.own_pid = true, .machine = "elsewhere.example", .wm_name = "panel"}, "panel"},
        OwnerCase{"a process that runs no more", {.pid = kNoSuchProcess, .wm_name = "panel"}, "panel (pid 1073741822)"},
        OwnerCase{"a UTF-8 title before the old one", {.net_name = "Leiste \xc3\xa4", .wm_name = "Leiste"}, "Leiste \xc3\xa4"},
        OwnerCase{"the window it lies in says it", {.wm_class = std::string("xfce4-panel\0Xfce4-panel\0", 25), .inside = true},
                  "xfce4-panel"},
        OwnerCase{"a terminal's escapes and control characters go",
                  {.wm_name = "tray\x1b[2J\x07\x0a\x9bname"}, "tray[2J\xef\xbf\xbdname"},
        OwnerCase{"ill-formed bytes are replaced", {.net_name = "bar\xff\xfe"}, "bar\xef\xbf\xbd\xef\xbf\xbd"},
        OwnerCase{"a very long name is cut", {.wm_name = std::string(300, 'x')}, std::string(64, 'x') + "\xe2\x80\xa6"},
        OwnerCase{"nothing at all", {}, ""}));

}  // namespace
}  // namespace mavo
