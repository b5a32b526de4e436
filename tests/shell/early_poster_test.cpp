// The companion shown by the host with its poster before her page draws, and
// when the other pages load.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/fake/fake_desktop.h"
#include "plugins/store.h"
#include "shell/app.h"
#include "shell/assets.h"
#include "shell/bridge.h"
#include "shell/companion.h"
#include "shell/early_poster.h"

namespace mavo {
namespace {

using platform::Point;
using platform::Rect;
using platform::Size;

// The fields are compared one at a time, so a failure tells which field went wrong and prints the
// settings text that caused it.
TEST(StartView, ReadsTheSettingsThatPlaceHerAndDefaultsTheRest) {
  struct Case {
    const char* settings;
    StartView want;
  };
  // The wanted values stand in the order onboarded, compact, scale, always on top, position. A
  // value of the wrong type counts as absent, so "yes", 1, "2" and null leave the defaults. The
  // scale is held within bounds: 7 becomes 2 and 0.1 becomes 0.5. A position is rounded and needs
  // both coordinates, so 1919.6 gives 1920, while x alone gives no position.
  const Case cases[] = {
      {"null", {}},
      {R"({"onboardingComplete":true})", {true, false, 1, true, std::nullopt}},
      {R"({"onboardingComplete":"yes","companion":{"compact":1,"scale":"2","alwaysOnTop":null}})", {}},
      {R"({"onboardingComplete":true,"companion":{"compact":true,"scale":7,"alwaysOnTop":false,
           "position":{"x":1919.6,"y":-20,"monitor":"a"}}})",
       {true, true, 2, false, Point{1920, -20}}},
      {R"({"companion":{"scale":0.1,"position":{"x":5}}})", {false, false, 0.5, true, std::nullopt}},
  };
  for (const auto& c : cases) {
    const StartView got = read_start_view(json::parse(c.settings));
    EXPECT_EQ(got.onboarded, c.want.onboarded) << c.settings;
    EXPECT_EQ(got.compact, c.want.compact) << c.settings;
    EXPECT_DOUBLE_EQ(got.scale, c.want.scale) << c.settings;
    EXPECT_EQ(got.always_on_top, c.want.always_on_top) << c.settings;
    EXPECT_EQ(got.position, c.want.position) << c.settings;
  }
}

TEST(StartView, WindowSizeAndWhereThePosterLands) {
  struct Case {
    bool compact;
    double scale;
    Size window;
    Rect poster;  // a 384 x 512 picture kept whole at the bottom of her area
  };
  // The picture is 3 wide to 4 high, centred, with its foot on the window's bottom edge. At scale
  // 1 the height decides: 352 high gives 264 wide, with 18 left at each side and 118 above. At
  // scale 2 the width decides: 600 wide gives 800 high, with 140 above.
  for (auto c : {Case{false, 1, {300, 470}, {18, 118, 264, 352}}, Case{true, 1, {200, 300}, {0, 33, 200, 267}},
                 Case{false, 2, {600, 940}, {0, 140, 600, 800}}, Case{false, 1.25, {375, 588}, {11, 118, 353, 470}}}) {
    StartView view;
    view.compact = c.compact, view.scale = c.scale;
    EXPECT_EQ(companion_size(view), c.window) << c.scale;
    EXPECT_EQ(poster_place(c.window, c.compact, {384, 512}), c.poster) << c.scale << " " << c.compact;
  }
}

// Runs the real app, commands and bridge over a fake desktop. A test writes its settings first,
// then calls start_companion, then plays her page by sending requests, and reads the outcome from
// the fake windows.
class EarlyPosterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test's name is part of the path, so tests of this fixture do not read each other's
    // settings.
    folder = std::filesystem::temp_directory_path() /
             ("mavo-poster-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(folder);
    auto cfg = generate_context();
    ASSERT_TRUE(cfg.ok());
    config = std::make_unique<AppConfig>(cfg.value());
    app = std::make_unique<App>(desktop, *config);
    // The store works in this folder, which is how the text written by settings() reaches
    // start_companion.
    app->states().manage(std::make_shared<StoreState>(folder));
    app->states().manage(std::make_shared<CompanionShape>());
    register_companion_commands(*app, platform::Services{});
    register_start_commands(*app);
    // Each window is a copy, so holding its page leaves the configuration itself as it was
    // generated.
    for (auto window : config->windows) {
      window.page_held = window.label != "companion";  // as start-up makes them
      ASSERT_TRUE(desktop.create_window(window).ok());
    }
    bridge = std::make_unique<Bridge>(*app, assets);
    desktop.set_request_handler([this](platform::WebRequest r, platform::Responder respond) {
      bridge->handle(std::move(r), std::move(respond));
    });
  }
  void TearDown() override {
    app->runtime().stop();  // the held pages' latest timer is not waited for
    std::filesystem::remove_all(folder);
  }

  // The text goes in unquoted and must be JSON itself. The stream is a temporary, closed at the
  // end of the statement, so the file is complete before the start reads it.
  void settings(const std::string& text) { std::ofstream(folder / "settings.json") << R"({"settings":)" << text << "}"; }
  // Takes the same way through the bridge as a page's own call. The sending window can be chosen,
  // since the command's answer depends on it.
  platform::WebResponse drawn(const std::string& part, const std::string& window = "companion") {
    return desktop.request(window, "ipc://localhost/companion_drawn", R"({"part":")" + part + R"("})",
                           {{"content-type", "application/json"}});
  }
  platform::fake::FakeWindow& companion() { return *desktop.fake("companion"); }
  platform::fake::FakeWindow& panel() { return *desktop.fake("panel"); }

  // Members are destroyed in reverse order, so the bridge goes before the app, and the app before
  // the configuration and desktop it was built on.
  std::filesystem::path folder;
  platform::fake::FakeDesktop desktop;
  const Assets assets{generated::asset_table()};
  std::unique_ptr<AppConfig> config;
  std::unique_ptr<App> app;
  std::unique_ptr<Bridge> bridge;
};

TEST_F(EarlyPosterTest, AStartThatShowsHerShowsThePosterPlacedAsHerPageWould) {
  settings(R"({"onboardingComplete":true,"companion":{"scale":2,"alwaysOnTop":false,"position":{"x":40,"y":60}}})");
  start_companion(*app, assets);
  // Shown with the picture alone: her page's view joins it when the page shows the window.
  EXPECT_TRUE(companion().shown);
  EXPECT_EQ(companion().calls.back(), "show_picture");
  EXPECT_EQ(companion().size, (Size{600, 940}));
  EXPECT_FALSE(companion().on_top);
  EXPECT_EQ(companion().position, (Point{40, 60}));
  ASSERT_TRUE(companion().underlay);
  EXPECT_EQ(companion().underlay->place, (Rect{0, 140, 600, 800}));
  // The image has the very size of its place, so the poster needs no scaling when it is painted.
  EXPECT_EQ(companion().underlay->image.width, 600u);
  EXPECT_EQ(companion().underlay->image.height, 800u);
  // The panel's page waits for her first frame.
  EXPECT_FALSE(panel().page_loading);
}

TEST_F(EarlyPosterTest, WithoutAPlaceYetSheMapsAtHerFirstPlaceOnTheWorkArea) {
  // A 1280 x 800 monitor at scale 2 less a bar of 40 along its bottom.
  companion().scale = 2;
  companion().monitor = platform::MonitorInfo{{0, 0}, {2560, 1600}, {0, 0, 2560, 1520}, 2};
  settings(R"({"onboardingComplete":true})");
  start_companion(*app, assets);
  EXPECT_TRUE(companion().shown);
  // No scale is set, so hers is 1 and the doubling of 300 x 470 comes from the monitor. The margin
  // of 48 below is not doubled.
  EXPECT_EQ(companion().size, (Size{600, 940}));
  // Her page's first place: on the bottom of the work area, 48 pixels in from its right edge.
  EXPECT_EQ(companion().position, (Point{2560 - 600 - 48, 1520 - 940}));
}

TEST(FirstPlace, OnTheWorkAreasBottomNearItsRightEdgeAndNeverOffItsTopLeft) {
  // Across, 1280 - 300 - 48 = 932; down, 780 - 470 = 310.
  EXPECT_EQ(first_place({0, 0, 1280, 780}, {300, 470}), (Point{932, 310}));
  // The area's own origin counts: 1280 + 1920 - 300 - 48 = 2852 and 24 + 1056 - 470 = 610.
  EXPECT_EQ(first_place({1280, 24, 1920, 1056}, {300, 470}), (Point{2852, 610}));
  // She is larger than this area, and the sums give -48 and -120, so the area's top left corner is
  // used instead.
  EXPECT_EQ(first_place({100, 50, 200, 300}, {300, 470}), (Point{100, 50}));
}

// Her page places her by the same rule once it runs: both are held to one table of cases.
TEST(FirstPlace, IsWhereHerPageWouldPutHer) {
  std::ifstream in(std::filesystem::path(MAVO_SOURCE_DIR) / "frontend/companion/window/first-place-cases.json");
  ASSERT_TRUE(in) << "the first place's cases are missing";
  const json cases = json::parse(in);
  // Without this, an emptied table would pass, as the loop would compare nothing.
  ASSERT_GE(cases.size(), 3u);
  for (const json& c : cases) {
    const json &a = c.at("area"), &s = c.at("size"), &p = c.at("place");
    const auto n = [](const json& o, const char* key) { return o.at(key).get<int>(); };
    const Rect area{n(a, "x"), n(a, "y"), n(a, "width"), n(a, "height")};
    EXPECT_EQ(first_place(area, {n(s, "width"), n(s, "height")}), (Point{n(p, "x"), n(p, "y")})) << c.dump();
  }
}

TEST_F(EarlyPosterTest, WithoutACompositorThePosterShowsInAWindowCutToWhatItPaints) {
  desktop.set_composited(false);
  settings(R"({"onboardingComplete":true})");
  // As the start does: the shape first, then the poster, which the window's
  // own painting then cuts it to.
  shape_companion(*app);
  start_companion(*app, assets);
  ASSERT_TRUE(companion().underlay);
  EXPECT_EQ(companion().shape, (platform::WindowShape{true, false}));
}

TEST_F(EarlyPosterTest, AFirstRunShowsNothingAndLoadsThePanelAtOnce) {
  // Null settings read as onboarding not complete, so both texts must take the same path.
  for (const char* text : {"null", R"({"onboardingComplete":false})"}) {
    settings(text);
    start_companion(*app, assets);
    EXPECT_FALSE(companion().shown) << text;
    EXPECT_FALSE(companion().underlay) << text;
    EXPECT_TRUE(panel().page_loading) << text;
  }
}

// The two reports come in order: "poster" removes only the host's picture, and "frame" is what
// releases the panel's page.
TEST_F(EarlyPosterTest, HerPageTakesOverThePosterThenHerFirstFrameLetsThePanelLoad) {
  settings(R"({"onboardingComplete":true})");
  start_companion(*app, assets);
  auto r = drawn("poster");
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_FALSE(companion().underlay);
  EXPECT_FALSE(panel().page_loading);
  r = drawn("frame");
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_TRUE(panel().page_loading);
}

TEST_F(EarlyPosterTest, AFirstFrameAloneClearsThePosterToo) {
  settings(R"({"onboardingComplete":true})");
  start_companion(*app, assets);
  ASSERT_EQ(drawn("frame").status, 200);
  EXPECT_FALSE(companion().underlay);
  EXPECT_TRUE(panel().page_loading);
}

TEST_F(EarlyPosterTest, OnlyHerPageSaysWhatItDrawsAndOnlyThoseParts) {
  settings(R"({"onboardingComplete":true})");
  start_companion(*app, assets);
  auto r = drawn("frame", "panel");
  EXPECT_EQ(r.status, 403);
  EXPECT_EQ(r.body, "Only the companion window draws the character.");
  r = drawn("everything");
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(r.body, "The drawn part must be \"poster\" or \"frame\".");
  // Neither refused request may have had an effect: the poster stays and the panel is still held.
  EXPECT_TRUE(companion().underlay);
  EXPECT_FALSE(panel().page_loading);
}

}  // namespace
}  // namespace mavo
