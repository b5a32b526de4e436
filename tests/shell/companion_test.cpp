// Click-through and the companion's show/hide toggle.
#include <gtest/gtest.h>

#include "platform/fake/fake_desktop.h"
#include "support/shell_fixture.h"
#include "shell/app.h"
#include "shell/companion.h"

namespace mavo {
namespace {

class CompanionTest : public test_support::ShellFixture {
 protected:
};

TEST_F(CompanionTest, ClickThroughAppliesAndTellsEveryPage) {
  ASSERT_TRUE(set_click_through(*app, true).ok());
  desktop.pump();
  EXPECT_TRUE(desktop.fake("companion")->click_through);
  const std::string event = R"(window.__MAVO__&&window.__MAVO__.dispatch("mavo://click-through",true))";
  for (const char* w : {"companion", "panel"}) {
    ASSERT_EQ(desktop.fake(w)->scripts.size(), 1u) << w;
    EXPECT_EQ(desktop.fake(w)->scripts[0], event);
  }
}

TEST_F(CompanionTest, ClickThroughFailureKeepsTheFlagAndSendsNothing) {
  desktop.fake("companion")->click_through_error = "BadMatch";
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

}  // namespace
}  // namespace mavo
