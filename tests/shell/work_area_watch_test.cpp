// The work area followed as the server reports its changes: the one a window
// manager publishes, and without one the docks' struts; nothing asked of the
// server while the desktop stays as it is.
#include <gtest/gtest.h>

#include <vector>

#include "platform/linux/work_area_watch.h"
#include "tests/common/xvfb.h"

namespace mavo {
namespace {

using platform::Rect;
using platform::gtk::free_of_struts;
using platform::gtk::WorkAreaWatch;

class WorkAreaWatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!server.start(1280, 800)) GTEST_SKIP() << "Xvfb is not installed";
    desktop = XOpenDisplay(server.display().c_str());
    own = XOpenDisplay(server.display().c_str());
    ASSERT_TRUE(desktop && own);
    root = DefaultRootWindow(desktop);
  }
  void TearDown() override {
    watch.reset();
    if (own) XCloseDisplay(own);
    if (desktop) XCloseDisplay(desktop);
  }

  void set(Window w, const char* name, std::vector<long> values) {
    XChangeProperty(desktop, w, XInternAtom(desktop, name, False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(values.data()), static_cast<int>(values.size()));
  }
  void remove(Window w, const char* name) { XDeleteProperty(desktop, w, XInternAtom(desktop, name, False)); }
  void bottom_strut(Window w, long height) { set(w, "_NET_WM_STRUT_PARTIAL", {0, 0, 0, height, 0, 0, 0, 0, 0, 0, 0, 1279}); }

  // Whether any event since said the work area may have changed, and how
  // many requests telling it took.
  struct Heard {
    bool changed;
    unsigned long requests;
  };
  Heard drain() {
    XSync(desktop, False);
    XSync(own, False);
    const unsigned long before = NextRequest(own);
    bool changed = false;
    while (XPending(own)) {
      XEvent e;
      XNextEvent(own, &e);
      changed = watch->notice(e) || changed;
    }
    return {changed, NextRequest(own) - before};
  }
  // The work area of the whole screen as the struts leave it; -1 while a work area is published.
  int free_height() {
    const auto& struts = watch->struts();
    return struts ? free_of_struts({0, 0, 1280, 800}, {1280, 800}, *struts).height : -1;
  }

  test_support::PrivateXvfb server;
  Display* desktop = nullptr;
  Display* own = nullptr;
  Window root = None;
  std::unique_ptr<WorkAreaWatch> watch;
};

TEST_F(WorkAreaWatchTest, APublishedWorkAreaIsFollowedByItsProperty) {
  set(root, "_NET_WORKAREA", {0, 0, 1280, 768});
  XSync(desktop, False);
  watch = std::make_unique<WorkAreaWatch>(own);
  EXPECT_EQ(free_height(), -1);
  drain();
  XWindowAttributes asked{};
  ASSERT_TRUE(XGetWindowAttributes(own, root, &asked));
  EXPECT_EQ(asked.your_event_mask & SubstructureNotifyMask, 0) << "every window's move is reported";

  set(root, "_NET_WORKAREA", {0, 0, 1280, 752});
  EXPECT_TRUE(drain().changed) << "the panel grew";
  set(root, "_NET_WORKAREA", {0, 32, 1280, 768});
  EXPECT_TRUE(drain().changed) << "the panel moved to the top";

  // What the manager publishes is all that counts: a dock of its own, windows and the root's other properties are not.
  const Window dock = XCreateSimpleWindow(desktop, root, 0, 780, 1280, 20, 0, 0, 0);
  XMapWindow(desktop, dock);
  bottom_strut(dock, 20);
  const Window other = XCreateSimpleWindow(desktop, root, 40, 40, 300, 200, 0, 0, 0);
  XMapWindow(desktop, other);
  XMoveWindow(desktop, other, 60, 60);
  set(root, "_NET_ACTIVE_WINDOW", {static_cast<long>(other)});
  XStoreName(desktop, other, "typing");
  const Heard quiet = drain();
  EXPECT_FALSE(quiet.changed);
  EXPECT_EQ(quiet.requests, 0u) << "requests sent while the work area stayed";

  // Another manager takes over and publishes none (i3): the docks' struts count from now on.
  remove(root, "_NET_WORKAREA");
  EXPECT_TRUE(drain().changed);
  EXPECT_EQ(free_height(), 780);
}

TEST_F(WorkAreaWatchTest, WithoutOneTheDocksStrutsAreFollowed) {
  watch = std::make_unique<WorkAreaWatch>(own);
  EXPECT_EQ(free_height(), 800);
  drain();

  // A bar in a frame, as i3 holds i3bar: mapped, then its strut set.
  const Window frame = XCreateSimpleWindow(desktop, root, 0, 780, 1280, 20, 0, 0, 0);
  XMapWindow(desktop, frame);
  drain();
  const Window bar = XCreateSimpleWindow(desktop, frame, 0, 0, 1280, 20, 0, 0, 0);
  XMapWindow(desktop, bar);
  drain();
  bottom_strut(bar, 20);
  EXPECT_TRUE(drain().changed) << "the bar's strut went unseen";
  EXPECT_EQ(free_height(), 780);

  bottom_strut(bar, 36);
  EXPECT_TRUE(drain().changed) << "the bar grew";
  EXPECT_EQ(free_height(), 764);

  // Windows that keep nothing come, move and go; the bar's other properties change.
  const Window other = XCreateSimpleWindow(desktop, root, 40, 40, 300, 200, 0, 0, 0);
  XMapWindow(desktop, other);
  XStoreName(desktop, bar, "i3bar");
  EXPECT_FALSE(drain().changed);
  XMoveWindow(desktop, other, 80, 80);
  XMoveWindow(desktop, frame, 0, 764);
  const Heard moves = drain();
  EXPECT_FALSE(moves.changed);
  EXPECT_EQ(moves.requests, 0u) << "requests sent for moves";
  XDestroyWindow(desktop, other);
  EXPECT_FALSE(drain().changed);

  // The bar ends; a dock at the top of the tree takes its place.
  XUnmapWindow(desktop, bar);
  EXPECT_TRUE(drain().changed) << "the bar's end went unseen";
  EXPECT_EQ(free_height(), 800);
  const Window dock = XCreateSimpleWindow(desktop, root, 0, 0, 1280, 24, 0, 0, 0);
  set(dock, "_NET_WM_STRUT", {0, 0, 24, 0});
  XMapWindow(desktop, dock);
  EXPECT_TRUE(drain().changed) << "the new dock went unseen";
  EXPECT_EQ(free_height(), 776);

  // A manager that publishes one takes over.
  set(root, "_NET_WORKAREA", {0, 24, 1280, 776});
  EXPECT_TRUE(drain().changed);
  EXPECT_EQ(free_height(), -1);
  XUnmapWindow(desktop, dock);
  const Heard after = drain();
  EXPECT_FALSE(after.changed) << "the manager publishes what a dock's end does";
  EXPECT_EQ(after.requests, 0u);
}

}  // namespace
}  // namespace mavo
