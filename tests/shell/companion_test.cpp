// Click-through, the companion's shape and its show/hide toggle.
#include <gtest/gtest.h>

#include "platform/fake/fake_desktop.h"
#include "platform/fake/fake_services.h"
#include "support/shell_fixture.h"
#include "shell/app.h"
#include "shell/companion.h"

namespace mavo {
namespace {

class CompanionTest : public test_support::ShellFixture {
 protected:
  void SetUp() override {
    ShellFixture::SetUp();
    app->states().manage(std::make_shared<CompanionShape>());
    register_companion_commands(*app, platform::fake::FakeServices().services());
  }

  platform::WebResponse report(const std::string& rects, const std::string& window = "companion") {
    return desktop.request(window, "ipc://localhost/companion_shape", R"({"rects":)" + rects + "}",
                           {{"content-type", "application/json"}});
  }

  platform::fake::FakeWindow& companion() { return *desktop.fake("companion"); }
};

using Rects = std::vector<platform::Rect>;
const Rects kFigure = {{100, 120, 80, 300}, {20, 8, 200, 60}};
constexpr const char* kFigureJson = "[100,120,80,300,20,8,200,60]";

TEST_F(CompanionTest, ClickThroughAppliesAndTellsEveryPage) {
  ASSERT_TRUE(set_click_through(*app, true).ok());
  desktop.pump();
  EXPECT_TRUE(desktop.fake("companion")->click_through());
  const std::string event = R"(window.__MAVO__&&window.__MAVO__.dispatch("mavo://click-through",true))";
  for (const char* w : {"companion", "panel"}) {
    ASSERT_EQ(desktop.fake(w)->scripts.size(), 1u) << w;
    EXPECT_EQ(desktop.fake(w)->scripts[0], event);
  }
}

TEST_F(CompanionTest, ClickThroughFailureKeepsTheFlagAndSendsNothing) {
  desktop.fake("companion")->shape_error = "BadMatch";
  auto r = set_click_through(*app, true);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message, "BadMatch");
  desktop.pump();
  EXPECT_TRUE(desktop.fake("panel")->scripts.empty());
}

TEST(CompanionMissing, ClickThroughWithoutTheWindow) {
  platform::fake::FakeDesktop desktop;
  AppConfig config;
  App app(desktop, config);
  auto r = set_click_through(app, false);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message, "companion window missing");
  toggle_companion(app);  // nothing to do, nothing to fail
}

TEST_F(CompanionTest, ToggleFlipsVisibilityAndTellsOnlyTheCompanion) {
  auto* c = desktop.fake("companion");
  toggle_companion(*app);
  toggle_companion(*app);
  desktop.pump();
  EXPECT_EQ(c->calls, (std::vector<std::string>{"show", "hide"}));
  ASSERT_EQ(c->scripts.size(), 2u);
  EXPECT_NE(c->scripts[0].find(R"("mavo://companion-visibility",true)"), std::string::npos);
  EXPECT_NE(c->scripts[1].find(R"("mavo://companion-visibility",false)"), std::string::npos);
  EXPECT_TRUE(desktop.fake("panel")->scripts.empty());
}

TEST_F(CompanionTest, WithoutACompositorTheWindowIsCutToWhatThePageDraws) {
  desktop.set_composited(false);
  auto r = report(kFigureJson);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.body, R"({"wanted":true})");
  EXPECT_EQ(companion().shape.bounding, kFigure);
  EXPECT_EQ(companion().shape.input, kFigure);
}

TEST_F(CompanionTest, WithACompositorTheWholeWindowStays) {
  auto r = report(kFigureJson);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.body, R"({"wanted":false})");
  EXPECT_EQ(companion().shape, platform::WindowShape{});
}

TEST_F(CompanionTest, OnlyTheCompanionPageReportsItsShape) {
  desktop.set_composited(false);
  auto r = report(kFigureJson, "panel");
  EXPECT_EQ(r.status, 403);
  EXPECT_EQ(r.body, "Only the companion window has a shape to report.");
  EXPECT_EQ(companion().shape, platform::WindowShape{});
}

TEST_F(CompanionTest, ClickThroughTakesTheMouseFromTheShapeAndGivesItBack) {
  desktop.set_composited(false);
  ASSERT_EQ(report(kFigureJson).status, 200);
  ASSERT_TRUE(set_click_through(*app, true).ok());
  EXPECT_EQ(companion().shape.bounding, kFigure);
  EXPECT_TRUE(companion().click_through());
  // A new outline while click-through is on still takes no clicks.
  ASSERT_EQ(report("[0,0,10,10]").status, 200);
  EXPECT_EQ(companion().shape.bounding, (Rects{{0, 0, 10, 10}}));
  EXPECT_TRUE(companion().click_through());
  ASSERT_TRUE(set_click_through(*app, false).ok());
  EXPECT_EQ(companion().shape.input, (Rects{{0, 0, 10, 10}}));
}

TEST_F(CompanionTest, ACompositorStartedOrStoppedIsFollowedAndThePageTold) {
  ASSERT_EQ(report(kFigureJson).status, 200);
  desktop.set_composited(false);
  EXPECT_EQ(companion().shape.bounding, kFigure);
  desktop.set_composited(true);
  EXPECT_EQ(companion().shape, platform::WindowShape{});
  desktop.pump();
  const std::string prefix = R"(window.__MAVO__&&window.__MAVO__.dispatch("mavo://window-shape",)";
  EXPECT_EQ(companion().scripts, (std::vector<std::string>{prefix + "true)", prefix + "false)"}));
  EXPECT_TRUE(desktop.fake("panel")->scripts.empty());
}

}  // namespace
}  // namespace mavo
