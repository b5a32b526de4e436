// The X11 grabber on a private server: a solid-colour window copied at the
// size of the screen, and the copy scaled as capture_screen does.
#include <gtest/gtest.h>

#include "platform/screen.h"
#include "system/capture.h"
#include "tests/common/xvfb.h"

namespace mavo {
namespace {

// A private X server shows two solid windows, and the grabbed pixels are compared with their known
// colours before the same grabber feeds the scaled capture. The second test removes DISPLAY for
// one grab and expects the error text. Both change or rely on process-wide display state, so they
// can't run side by side in one process.
TEST(X11Capture, SolidWindowAtAKnownSize) {
  test_support::PrivateXvfb server;
  if (!server.start(640, 480)) GTEST_SKIP() << "Xvfb is not installed";
  test_support::TestWindows windows(server.display());
  ASSERT_TRUE(windows.ok());
  windows.make(0, 0, 640, 480, 0x3366cc);
  // Made later, so it lies on top, covering x 100 to 139 and y 50 to 79; (120, 60) falls inside.
  windows.make(100, 50, 40, 30, 0xff0000);
  auto grabber = platform::make_screen_grabber();
  auto shot = grabber->grab_primary();
  ASSERT_TRUE(shot.ok()) << shot.error().message;
  EXPECT_EQ(shot.value().width, 640u);
  EXPECT_EQ(shot.value().height, 480u);
  auto pixel = [&](int x, int y) {
    // Rows are packed at four bytes a pixel: (120, 60) starts at byte (60 * 640 + 120) * 4 =
    // 154080.
    const auto* p = &shot.value().pixels[(static_cast<std::size_t>(y) * 640 + x) * 4];
    return std::array<int, 4>{p[0], p[1], p[2], p[3]};
  };
  EXPECT_EQ(pixel(0, 0), (std::array<int, 4>{0x33, 0x66, 0xcc, 255}));
  EXPECT_EQ(pixel(120, 60), (std::array<int, 4>{255, 0, 0, 255}));
  EXPECT_EQ(pixel(639, 479), (std::array<int, 4>{0x33, 0x66, 0xcc, 255}));

  auto encoded = capture::capture_primary(*grabber, 320);
  ASSERT_TRUE(encoded.ok()) << encoded.error().message;
  EXPECT_EQ(encoded.value()["width"], 320);
  EXPECT_EQ(encoded.value()["height"], 240);
}

TEST(X11Capture, NoSessionSaysSo) {
  const char* saved = std::getenv("DISPLAY");
  // Copied because changing the environment may invalidate the pointer getenv returned.
  std::string keep = saved ? saved : "";
  unsetenv("DISPLAY");
  auto shot = platform::make_screen_grabber()->grab_primary();
  ASSERT_FALSE(shot.ok());
  EXPECT_EQ(shot.error().message, "Screen capture needs an X11 desktop session.");
  if (saved) setenv("DISPLAY", keep.c_str(), 1);
}

}  // namespace
}  // namespace mavo
