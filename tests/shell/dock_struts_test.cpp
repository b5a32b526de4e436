// Her first place without a published work area (i3): the monitor less the
// room the docks' struts keep, read from the windows a window manager leaves
// at the top of the tree and just inside its frames.
#include <gtest/gtest.h>

#include "platform/linux/dock_struts.h"
#include "tests/common/xvfb.h"

namespace mavo::platform {
inline void PrintTo(const Rect& r, std::ostream* os) { *os << r.x << "," << r.y << " " << r.width << "x" << r.height; }
}  // namespace mavo::platform

namespace mavo {
namespace {

using platform::Rect;
using platform::gtk::Strut;

Strut bottom(long height, long from_x, long to_x) {
  Strut s;
  s.bottom = height;
  s.bottom_start_x = from_x;
  s.bottom_end_x = to_x;
  return s;
}
Strut left(long width, long from_y, long to_y) {
  Strut s;
  s.left = width;
  s.left_start_y = from_y;
  s.left_end_y = to_y;
  return s;
}
Strut top(long height, long from_x, long to_x) {
  Strut s;
  s.top = height;
  s.top_start_x = from_x;
  s.top_end_x = to_x;
  return s;
}
Strut right(long width, long from_y, long to_y) {
  Strut s;
  s.right = width;
  s.right_start_y = from_y;
  s.right_end_y = to_y;
  return s;
}

struct StrutCase {
  const char* name;
  Rect monitor;
  std::vector<Strut> struts;
  Rect free;
};

void PrintTo(const StrutCase& c, std::ostream* os) { *os << c.name; }

class StrutTable : public ::testing::TestWithParam<StrutCase> {};

// Two monitors side by side on a 2560 x 800 screen: the left one at 0, the right one at 1280.
TEST_P(StrutTable, TheMonitorLessWhatTheDocksKeep) {
  const auto& c = GetParam();
  EXPECT_EQ(platform::gtk::free_of_struts(c.monitor, {2560, 800}, c.struts), c.free);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StrutTable,
    ::testing::Values(
        StrutCase{"no docks: all of it", {0, 0, 1280, 800}, {}, {0, 0, 1280, 800}},
        StrutCase{"a bar along the bottom (i3bar)", {0, 0, 1280, 800}, {bottom(20, 0, 1279)}, {0, 0, 1280, 780}},
        StrutCase{"a bar at the top and one at the bottom", {0, 0, 1280, 800}, {top(32, 0, 1279), bottom(20, 0, 1279)},
                  {0, 32, 1280, 748}},
        StrutCase{"the taller of two bars on one edge", {0, 0, 1280, 800}, {bottom(20, 0, 1279), bottom(28, 0, 600)},
                  {0, 0, 1280, 772}},
        StrutCase{"a bar on the other monitor's bottom leaves this one", {0, 0, 1280, 800}, {bottom(20, 1280, 2559)},
                  {0, 0, 1280, 800}},
        StrutCase{"a bar on the right monitor's bottom", {1280, 0, 1280, 800}, {bottom(20, 1280, 2559)},
                  {1280, 0, 1280, 780}},
        StrutCase{"a dock at the screen's left is the left monitor's", {0, 0, 1280, 800}, {left(48, 0, 799)},
                  {48, 0, 1232, 800}},
        StrutCase{"a dock at the screen's right is the right monitor's", {1280, 0, 1280, 800}, {right(48, 0, 799)},
                  {1280, 0, 1232, 800}},
        StrutCase{"a dock at the screen's left stops short of the right monitor", {1280, 0, 1280, 800},
                  {left(48, 0, 799)}, {1280, 0, 1280, 800}},
        StrutCase{"struts that keep it all leave it whole", {0, 0, 1280, 800}, {top(500, 0, 1279), bottom(500, 0, 1279)},
                  {0, 0, 1280, 800}}));

TEST(DockStruts, ReadFromTheTreeOnlyWithoutAPublishedWorkArea) {
  test_support::PrivateXvfb server;
  if (!server.start(1280, 800)) GTEST_SKIP() << "Xvfb is not installed";
  test_support::TestWindows windows(server.display());
  ASSERT_TRUE(windows.ok());
  Display* dpy = windows.dpy();
  const Atom cardinal = XA_CARDINAL;
  auto set = [&](Window w, const char* name, std::vector<long> values) {
    XChangeProperty(dpy, w, XInternAtom(dpy, name, False), cardinal, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(values.data()), static_cast<int>(values.size()));
    XSync(dpy, False);
  };
  // A bar of the bottom's 20 pixels, held in a frame as i3 holds i3bar.
  const Window frame = windows.make(0, 780, 1280, 20, 0x202020);
  const Window bar = XCreateSimpleWindow(dpy, frame, 0, 0, 1280, 20, 0, 0, 0x303030);
  XMapWindow(dpy, bar);
  set(bar, "_NET_WM_STRUT_PARTIAL", {0, 0, 0, 20, 0, 0, 0, 0, 0, 0, 0, 1279});
  // The older form, on a window at the top of the tree; and an unmapped one, which keeps nothing.
  const Window panel = windows.make(0, 0, 1280, 24, 0x404040);
  set(panel, "_NET_WM_STRUT", {0, 0, 24, 0});
  const Window gone = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 100, 100, 0, 0, 0);
  set(gone, "_NET_WM_STRUT", {100, 0, 0, 0});

  auto struts = platform::gtk::struts_without_work_area(dpy);
  ASSERT_TRUE(struts.has_value());
  EXPECT_EQ(platform::gtk::free_of_struts({0, 0, 1280, 800}, {1280, 800}, *struts), (Rect{0, 24, 1280, 756}));

  // A window manager that publishes its work area is gone by instead.
  set(DefaultRootWindow(dpy), "_NET_WORKAREA", {0, 0, 1280, 700});
  EXPECT_FALSE(platform::gtk::struts_without_work_area(dpy).has_value());
}

}  // namespace
}  // namespace mavo
