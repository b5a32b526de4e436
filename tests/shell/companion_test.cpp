// Click-through, the companion's shape and its show/hide toggle.
#include <gtest/gtest.h>

#include "platform/fake/fake_desktop.h"
#include "platform/fake/fake_services.h"
#include "support/shell_fixture.h"
#include "shell/app.h"
#include "shell/companion.h"

namespace mavo {
namespace {

// Checks click-through, the window shape, the visibility toggle and the work-area notice against
// fake windows that record what was done to them. SetUp puts a CompanionShape into the app's state
// and registers the companion's commands. The resulting shape depends on two things, whether a
// compositor runs and whether click-through is on, and changing one must leave the other as it
// was. Shapes can be read at once, while events to the pages appear only after desktop.pump().
class CompanionTest : public test_support::ShellFixture {
 protected:
  void SetUp() override {
    ShellFixture::SetUp();
    app->states().manage(std::make_shared<CompanionShape>());
    register_companion_commands(*app, platform::fake::FakeServices().services());
  }

  platform::fake::FakeWindow& companion() { return *desktop.fake("companion"); }
};

TEST_F(CompanionTest, ClickThroughAppliesAndTellsEveryPage) {
  ASSERT_TRUE(set_click_through(*app, true).ok());
  desktop.pump();
  EXPECT_TRUE(desktop.fake("companion")->click_through());
  // Both pages get the identical script, once each.
  const std::string event = R"(window.__MAVO__&&window.__MAVO__.dispatch("mavo://click-through",true))";
  for (const char* w : {"companion", "panel"}) {
    ASSERT_EQ(desktop.fake(w)->scripts.size(), 1u) << w;
    EXPECT_EQ(desktop.fake(w)->scripts[0], event);
  }
}

TEST_F(CompanionTest, ClickThroughFailureKeepsTheFlagAndSendsNothing) {
  // The fake window now refuses its shape. The error text is passed on unchanged, and the event is
  // held back because the change did not take place.
  desktop.fake("companion")->shape_error = "BadMatch";
  auto r = set_click_through(*app, true);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message, "BadMatch");
  desktop.pump();
  EXPECT_TRUE(desktop.fake("panel")->scripts.empty());
}

TEST(CompanionMissing, ClickThroughWithoutTheWindow) {
  // This desktop is given no windows and the config is a default one, so looking up the companion
  // fails. Only set_click_through reports that; the other two calls must simply return.
  platform::fake::FakeDesktop desktop;
  AppConfig config;
  App app(desktop, config);
  auto r = set_click_through(app, false);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message, "Mavo's window could not be found, so click-through was not changed. Restart Mavo and try again.");
  toggle_companion(app);  // nothing to do, nothing to fail
  shape_companion(app);
}

TEST_F(CompanionTest, ToggleFlipsVisibilityAndTellsOnlyTheCompanion) {
  auto* c = desktop.fake("companion");
  toggle_companion(*app);
  toggle_companion(*app);
  desktop.pump();
  // The companion starts hidden, so the first toggle shows it and the second hides it, and the two
  // events carry true and then false.
  EXPECT_EQ(c->calls, (std::vector<std::string>{"show", "hide"}));
  ASSERT_EQ(c->scripts.size(), 2u);
  EXPECT_NE(c->scripts[0].find(R"("mavo://companion-visibility",true)"), std::string::npos);
  EXPECT_NE(c->scripts[1].find(R"("mavo://companion-visibility",false)"), std::string::npos);
  EXPECT_TRUE(desktop.fake("panel")->scripts.empty());
}

// Cut to what it paints, frame by frame (without a compositor), or whole with
// only what it paints taking the mouse (with one); clicks taken or not.
platform::WindowShape shape(bool cut_to_painted, bool click_through) {
  // The third field is the opposite of the first: shape(true, false) gives {true, false, false},
  // and shape(false, false) gives {false, false, true}.
  return {cut_to_painted, click_through, !cut_to_painted};
}

TEST_F(CompanionTest, WithoutACompositorTheWindowIsCutToWhatItPaints) {
  desktop.set_composited(false);
  shape_companion(*app);
  EXPECT_EQ(companion().shape, shape(true, false));
}

TEST_F(CompanionTest, WithACompositorTheWholeWindowShowsAndWhatItPaintsTakesTheMouse) {
  // The fixture's desktop has a compositor unless told otherwise, so nothing needs setting here.
  shape_companion(*app);
  EXPECT_EQ(companion().shape, shape(false, false));
}

TEST_F(CompanionTest, ClickThroughTakesTheMouseAndGivesItBackWhateverTheCut) {
  // Each round turns click-through off again, so the second round starts from the same state as
  // the first.
  for (bool composited : {false, true}) {
    desktop.set_composited(composited);
    shape_companion(*app);
    ASSERT_TRUE(set_click_through(*app, true).ok());
    EXPECT_EQ(companion().shape, shape(!composited, true)) << composited;
    ASSERT_TRUE(set_click_through(*app, false).ok());
    EXPECT_EQ(companion().shape, shape(!composited, false)) << composited;
  }
}

TEST_F(CompanionTest, ACompositorStartedOrStoppedIsFollowed) {
  shape_companion(*app);
  ASSERT_TRUE(set_click_through(*app, true).ok());
  // No call to shape_companion follows: the change of compositor alone must reshape the window,
  // with click-through still on.
  desktop.set_composited(false);
  EXPECT_EQ(companion().shape, shape(true, true));
  desktop.set_composited(true);
  EXPECT_EQ(companion().shape, shape(false, true));
  // The page has nothing to say about it.
  desktop.pump();
  EXPECT_EQ(companion().scripts.size(), 1u);  // the click-through event alone
}

// The desktop says the work area may have changed: her page alone hears it, and reads it again.
TEST_F(CompanionTest, AChangedWorkAreaIsToldToHerPageAlone) {
  // The callback must already be in place after SetUp; the assertion stops the test before an
  // empty one is called. The event carries null, not the new area.
  ASSERT_TRUE(desktop.on_work_area);
  desktop.on_work_area();
  desktop.pump();
  ASSERT_EQ(companion().scripts.size(), 1u);
  EXPECT_NE(companion().scripts[0].find(R"("mavo://work-area",null)"), std::string::npos) << companion().scripts[0];
  EXPECT_TRUE(desktop.fake("panel")->scripts.empty());
}

}  // namespace
}  // namespace mavo
