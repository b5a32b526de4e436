// Her window's frames of her very size, followed as the server reports what a
// window manager does to them, and nothing asked of the server in between.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "platform/linux/frame_watch.h"
#include "tests/common/xvfb.h"

namespace mavo {
namespace {

using platform::gtk::FrameWatch;
using Change = FrameWatch::Change;

// One connection plays the window manager; the watch reads its own.
class FrameWatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!server.start(1280, 800)) GTEST_SKIP() << "Xvfb is not installed";
    manager = XOpenDisplay(server.display().c_str());
    own = XOpenDisplay(server.display().c_str());
    ASSERT_TRUE(manager && own);
    root = DefaultRootWindow(manager);
    // Her window, 300 x 470, mapped in a frame with a title and a border.
    frame = XCreateSimpleWindow(manager, root, 400, 150, 320, 500, 0, 0, 0x202020);
    her = XCreateSimpleWindow(manager, root, 0, 0, 300, 470, 0, 0, 0x808080);
    XReparentWindow(manager, her, frame, 10, 20);
    XMapWindow(manager, her);
    XMapWindow(manager, frame);
    XSync(manager, False);
  }
  void TearDown() override {
    if (own) XCloseDisplay(own);
    if (manager) XCloseDisplay(manager);
  }

  // What the watch makes of every event that has come, and how many requests it sent meanwhile.
  std::vector<Change> drain(unsigned long* requests = nullptr) {
    XSync(manager, False);
    XSync(own, False);
    std::vector<Change> out;
    const unsigned long before = NextRequest(own);
    while (XPending(own)) {
      XEvent e;
      XNextEvent(own, &e);
      const Change c = watch.notice(e);
      if (c != Change::none) out.push_back(c);
    }
    if (requests) *requests = NextRequest(own) - before;
    return out;
  }
  // As the toolkit does on a change: the frames looked for again.
  std::vector<Window> refind() { return watch.find(own, her); }

  test_support::PrivateXvfb server;
  Display* manager = nullptr;
  Display* own = nullptr;
  Window root = None, frame = None, her = None;
  FrameWatch watch;
};

TEST_F(FrameWatchTest, FollowsWhatAWindowManagerDoesToHerFrames) {
  EXPECT_TRUE(refind().empty()) << "a frame with a title is of another size";
  drain();

  // Moved about (her walks, a drag): nothing to look for, nothing asked.
  unsigned long requests = 99;
  for (int x : {420, 440, 460}) XMoveWindow(manager, frame, x, 150);
  EXPECT_EQ(drain(&requests), std::vector<Change>{});
  EXPECT_EQ(requests, 0u) << "requests sent while nothing changed";

  // The manager takes the decorations off: the frame shrinks to her size, she moves into its corner.
  XResizeWindow(manager, frame, 300, 470);
  XMoveWindow(manager, her, 0, 0);
  auto changes = drain();
  ASSERT_FALSE(changes.empty()) << "the frame's new size went unseen";
  for (Change c : changes) EXPECT_EQ(c, Change::resized);
  EXPECT_EQ(refind(), std::vector<Window>{frame});

  // Restarted, the manager hands her to the root and frames her anew, nested in two of her size.
  XReparentWindow(manager, her, root, 400, 150);
  XSync(manager, False);
  const Window outer = XCreateSimpleWindow(manager, root, 400, 150, 300, 470, 0, 0, 0x303030);
  const Window inner = XCreateSimpleWindow(manager, outer, 0, 0, 300, 470, 0, 0, 0x404040);
  XMapWindow(manager, inner);
  XMapWindow(manager, outer);
  XReparentWindow(manager, her, inner, 0, 0);
  XDestroyWindow(manager, frame);
  changes = drain();
  ASSERT_FALSE(changes.empty()) << "the new frame went unseen";
  EXPECT_EQ(changes.front(), Change::reframed);
  EXPECT_EQ(refind(), (std::vector<Window>{inner, outer}));

  // The outer frame grows a title: only the inner one is of her size.
  XResizeWindow(manager, outer, 300, 490);
  XMoveWindow(manager, inner, 0, 20);
  EXPECT_FALSE(drain().empty());
  EXPECT_EQ(refind(), std::vector<Window>{inner});

  // Whatever else the server tells this connection means nothing here.
  XSelectInput(own, her, StructureNotifyMask | PropertyChangeMask);
  XStoreName(manager, her, "Mavo");
  XMoveWindow(manager, outer, 10, 10);
  EXPECT_EQ(drain(&requests), std::vector<Change>{});
  EXPECT_EQ(requests, 0u);
}

TEST_F(FrameWatchTest, StraightOnTheRootHerMovesAreNoChange) {
  XReparentWindow(manager, her, root, 400, 150);
  XSync(manager, False);
  drain();
  EXPECT_TRUE(refind().empty());
  drain();
  for (int x : {410, 420}) XMoveWindow(manager, her, x, 150);
  EXPECT_EQ(drain(), std::vector<Change>{});
  // Framed later: seen.
  const Window later = XCreateSimpleWindow(manager, root, 420, 150, 300, 470, 0, 0, 0x303030);
  XMapWindow(manager, later);
  XReparentWindow(manager, her, later, 0, 0);
  EXPECT_EQ(drain().front(), Change::reframed);
  EXPECT_EQ(refind(), std::vector<Window>{later});
}

TEST_F(FrameWatchTest, AFrameLeftBehindIsWatchedNoMore) {
  refind();
  drain();
  const Window next = XCreateSimpleWindow(manager, root, 0, 0, 300, 470, 0, 0, 0x303030);
  XMapWindow(manager, next);
  XReparentWindow(manager, her, next, 0, 0);
  drain();
  EXPECT_EQ(refind(), std::vector<Window>{next});
  drain();
  XWindowAttributes a{};
  ASSERT_TRUE(XGetWindowAttributes(own, frame, &a));
  EXPECT_EQ(a.your_event_mask & StructureNotifyMask, 0) << "the old frame's events are still asked for";
  XResizeWindow(manager, frame, 100, 100);
  EXPECT_EQ(drain(), std::vector<Change>{});
}

}  // namespace
}  // namespace mavo
