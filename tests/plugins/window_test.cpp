/*
 * Drives the window commands through the bridge and checks the answers as well as the fake windows
 * behind them. Where needed, a case first sets fields of a window, such as its scale or monitor,
 * then calls as a page and reads the answer, the events or the list of recorded calls. The calling
 * page and the window named by label are separate, so one page can act on the other's window.
 */
#include "tests/plugins/support/fixture.h"

namespace mavo::test {
namespace {

using WindowTest = PluginsTest;

TEST_F(WindowTest, ShowHideAndStateOfTheNamedWindow) {
  EXPECT_EQ(call("companion", "plugin:window|show", {{"label", "panel"}}).status, 200);
  EXPECT_EQ(call("companion", "plugin:window|is_visible", {{"label", "panel"}}).value, true);
  EXPECT_EQ(call("companion", "plugin:window|is_visible", {{"label", "companion"}}).value, false);
  call("panel", "plugin:window|hide", {{"label", "panel"}});
  EXPECT_FALSE(win("panel").shown);
  // A label without a window does nothing.
  EXPECT_EQ(call("panel", "plugin:window|show", {{"label", "settings"}}).status, 200);
  call("companion", "plugin:window|set_always_on_top", {{"label", "companion"}, {"value", false}});
  EXPECT_FALSE(win("companion").on_top);
  // A string is not converted to a flag: a value of the wrong kind is a 400.
  EXPECT_EQ(call("companion", "plugin:window|set_always_on_top", {{"label", "companion"}, {"value", "yes"}}).status, 400);
}

TEST_F(WindowTest, SizesAreLogicalPositionsPhysical) {
  win("companion").scale = 2;
  // At scale 2 the logical 300 by 450 become 600 by 900 physical pixels, which is how outer_size
  // reports them.
  call("companion", "plugin:window|set_size", {{"label", "companion"}, {"width", 300}, {"height", 450}});
  EXPECT_EQ(call("companion", "plugin:window|outer_size", {{"label", "companion"}}).value,
            json::parse(R"({"width": 600, "height": 900})"));
  // Positions are not multiplied by the scale: 1201 stays 1201, and 33.6 is rounded to the whole
  // pixel 34.
  call("companion", "plugin:window|set_position", {{"label", "companion"}, {"x", 1201}, {"y", 33.6}});
  EXPECT_EQ(call("companion", "plugin:window|outer_position", {{"label", "companion"}}).value,
            json::parse(R"({"x": 1201, "y": 34})"));
  EXPECT_EQ(call("companion", "plugin:window|scale_factor", {{"label", "companion"}}).value, 2.0);
  // A width of 0 is refused, even beside a height above 0.
  EXPECT_EQ(call("companion", "plugin:window|set_size", {{"label", "companion"}, {"width", 0}, {"height", 1}}).status, 400);
}

TEST_F(WindowTest, MovesReachEveryPage) {
  call("companion", "plugin:window|set_position", {{"label", "companion"}, {"x", 10}, {"y", 20}});
  call("companion", "plugin:window|set_position", {{"label", "companion"}, {"x", 10}, {"y", 20}});  // no move
  json moved = {{"label", "companion"}, {"x", 10}, {"y", 20}};
  // Two calls but one event, as the second names the place where the window already is. The page
  // that asked is told like the other.
  EXPECT_EQ(events("companion", "plugin:window://moved"), std::vector<json>{moved});
  EXPECT_EQ(events("panel", "plugin:window://moved"), std::vector<json>{moved});
}

TEST_F(WindowTest, MonitorWorkAreaAndCursor) {
  EXPECT_TRUE(call("companion", "plugin:window|current_monitor", {{"label", "companion"}}).value.is_null());
  // The work area starts 64 pixels down, which leaves 1600 - 64 = 1536 of the height.
  win("companion").monitor = platform::MonitorInfo{{0, 0}, {2560, 1600}, {0, 64, 2560, 1536}, 2};
  EXPECT_EQ(call("companion", "plugin:window|current_monitor", {{"label", "companion"}}).value, json::parse(R"({
    "position": {"x": 0, "y": 0}, "size": {"width": 2560, "height": 1600},
    "workArea": {"x": 0, "y": 64, "width": 2560, "height": 1536}, "scaleFactor": 2.0})"));
  win("companion").cursor = {1500, 700};
  EXPECT_EQ(call("companion", "plugin:window|cursor_position").value, json::parse(R"({"x": 1500, "y": 700})"));
}

TEST_F(WindowTest, DraggingFocusAndUnminimizeReachTheWindow) {
  call("companion", "plugin:window|start_dragging", {{"label", "companion"}});
  call("panel", "plugin:window|unminimize", {{"label", "panel"}});
  call("panel", "plugin:window|set_focus", {{"label", "panel"}});
  EXPECT_EQ(win("companion").calls.back(), "start_dragging");
  // The full list is compared, so the order counts and nothing may have been recorded before these
  // calls.
  EXPECT_EQ(win("panel").calls, (std::vector<std::string>{"unminimize", "focus"}));
}

// Her page says her quick input closed; only her window may ask it.
TEST_F(WindowTest, TheCompanionAloneGivesTheKeysBack) {
  EXPECT_EQ(call("companion", "plugin:window|return_focus", {{"label", "companion"}}).status, 200);
  EXPECT_EQ(win("companion").calls, std::vector<std::string>{"return_focus"});
  auto refused = call("panel", "plugin:window|return_focus", {{"label", "panel"}});
  EXPECT_EQ(refused.status, 403);
  EXPECT_EQ(refused.text, "window.return_focus not allowed. Permissions associated with this command: none");
  // The refusal comes before the window is touched, so nothing is recorded.
  EXPECT_TRUE(win("panel").calls.empty());
}

TEST_F(WindowTest, ADragKeepsTheGripOfThePress) {
  // The grip is rounded, 150.4 to 150. Both coordinates or neither must be given: x alone is a
  // 400, and so is x as a string. For a refused row the grip is not compared.
  struct Row {
    json args;
    int status;
    std::optional<platform::Point> grip;
  } rows[] = {
      {{{"label", "companion"}, {"x", 150.4}, {"y", 320}}, 200, platform::Point{150, 320}},
      {{{"label", "companion"}}, 200, std::nullopt},
      {{{"label", "companion"}, {"x", 150}}, 400, std::nullopt},
      {{{"label", "companion"}, {"x", "150"}, {"y", 320}}, 400, std::nullopt},
  };
  for (const auto& r : rows) {
    win("companion").calls.clear();
    // A marker that no row expects. The row without coordinates must replace it with no grip at
    // all, so a call that merely left the old grip in place would fail.
    win("companion").grip = platform::Point{-1, -1};
    EXPECT_EQ(call("companion", "plugin:window|start_dragging", r.args).status, r.status) << r.args.dump();
    if (r.status != 200) {
      EXPECT_TRUE(win("companion").calls.empty()) << r.args.dump();
      continue;
    }
    EXPECT_EQ(win("companion").calls, std::vector<std::string>{"start_dragging"});
    EXPECT_EQ(win("companion").grip, r.grip) << r.args.dump();
  }
}

}  // namespace
}  // namespace mavo::test
