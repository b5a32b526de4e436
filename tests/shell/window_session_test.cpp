// A start after a crash brings the panel back as it was: open or not, where it
// stood and on which of its pages; the windows are noted as they change.
#include <gtest/gtest.h>

#include "core/run_state.h"
#include "shell/events.h"
#include "shell/panel.h"
#include "shell/window_session.h"
#include "shell/windows.h"
#include "support/shell_fixture.h"

namespace mavo {
namespace {

using platform::Point;

TEST(WindowsNote, ReadsBackWhatWasNoted) {
  struct Case {
    bool shown;
    Point at;
    std::string url;
    std::string route;
  } cases[] = {
      {true, {120, 80}, "mavo://localhost/panel.html#memory", "memory"},
      {false, {0, 0}, "mavo://localhost/panel.html", ""},
      {true, {-300, 40}, "mavo://localhost/panel.html#chat?capture=1", "chat"},  // a capture is not asked for again
      {true, {5, 6}, "mavo://localhost/panel.html#", ""},
      {true, {5, 6}, "mavo://localhost/panel.html#..%2Fsecret", ""},
      {true, {5, 6}, "", ""},
  };
  for (const auto& c : cases) {
    platform::fake::FakeDesktop desktop;
    platform::WindowSetup panel;
    panel.label = "panel";
    ASSERT_TRUE(desktop.create_window(panel).ok());
    desktop.fake("panel")->shown = c.shown;
    desktop.fake("panel")->position = c.at;
    desktop.fake("panel")->url = c.url;
    EXPECT_EQ(read_windows_note(note_windows(desktop)), (WindowsNote{c.shown, c.at, c.route})) << c.url;
  }
}

TEST(WindowsNote, WhatCannotBeReadBringsNothingBack) {
  for (const char* text : {"", "{", "[]", "null", R"({"companion":{}})", R"({"panel":1})", R"({"panel":{}})",
                           R"({"panel":{"shown":"yes"}})"})
    EXPECT_EQ(read_windows_note(text), std::nullopt) << text;
  // A part that cannot be read is left out; the rest still counts.
  EXPECT_EQ(read_windows_note(R"({"panel":{"shown":true,"x":"1","y":2,"route":"a b"}})"), (WindowsNote{true, {}, ""}));
}

TEST(WindowsNote, ThePanelsPageOpensAtTheNotedRoute) {
  const std::string page = "mavo://localhost/panel.html";
  EXPECT_EQ(noted_panel_url(page, WindowsNote{true, {}, "tasks"}), page + "#tasks");
  EXPECT_EQ(noted_panel_url(page + "#chat", WindowsNote{true, {}, "memory"}), page + "#memory");
  EXPECT_EQ(noted_panel_url(page, WindowsNote{true, {}, ""}), page);
}

class WindowSessionTest : public test_support::ShellFixture {
 protected:
  platform::fake::FakeWindow& panel() { return *desktop.fake("panel"); }
  std::optional<WindowsNote> noted() { return read_windows_note(run_state().last_note()); }
  int told_restarted(const std::string& label) { return times_told(label, events::kRestarted); }
};

TEST_F(WindowSessionTest, TheNoteFollowsThePanel) {
  install_window_handlers(*app);
  panel().url = "mavo://localhost/panel.html#chat";
  panel().show();
  EXPECT_EQ(noted(), (WindowsNote{true, Point{}, "chat"}));
  panel().set_position({640, 120});
  EXPECT_EQ(noted(), (WindowsNote{true, Point{640, 120}, "chat"}));
  desktop.navigated("panel", "mavo://localhost/panel.html#reminders");
  EXPECT_EQ(noted(), (WindowsNote{true, Point{640, 120}, "reminders"}));
  panel().hide();
  EXPECT_EQ(noted(), (WindowsNote{false, Point{640, 120}, "reminders"}));
}

TEST_F(WindowSessionTest, AfterACrashThePanelOpensWhereItWasOnceTheCompanionIsBackAndBothPagesAreTold) {
  const WindowsNote note{true, Point{700, 90}, "memory"};
  install_window_handlers(*app, note);
  place_noted_panel(desktop, note);
  EXPECT_EQ(panel().position, (Point{700, 90}));
  EXPECT_FALSE(panel().shown);  // the companion's page comes first
  desktop.loaded("companion");
  desktop.pump();
  EXPECT_TRUE(panel().shown);
  EXPECT_TRUE(run_state().has_come_up());
  desktop.loaded("panel");
  desktop.loaded("companion");  // a later load is an ordinary one
  desktop.pump();
  EXPECT_EQ(told_restarted("companion"), 1);
  EXPECT_EQ(told_restarted("panel"), 1);
}

TEST_F(WindowSessionTest, AfterACrashAClosedPanelStaysClosed) {
  install_window_handlers(*app, WindowsNote{false, Point{700, 90}, "chat"});
  desktop.loaded("companion");
  desktop.pump();
  EXPECT_FALSE(panel().shown);
  EXPECT_EQ(told_restarted("companion"), 1);
}

// A route asked for before the panel's page can take it (the page still held
// behind her first frame, or reloading after its web process ended) is sent
// again once the page has loaded; one asked for on a loaded page, only then.
TEST_F(WindowSessionTest, ARouteAskedForBeforeThePanelsPageHasLoadedIsSentOnceItHas) {
  install_window_handlers(*app);
  const auto told = [this](const std::string& route) {
    desktop.pump();
    return times_told("panel", R"(dispatch("mavo://navigate",")" + route + R"("))");
  };
  open_panel(*app, "appearance");
  EXPECT_EQ(told("appearance"), 1);  // into no page yet
  desktop.loaded("panel");
  EXPECT_EQ(told("appearance"), 2);

  open_panel(*app, "memory");
  desktop.loaded("panel");  // a later load of its own
  EXPECT_EQ(told("memory"), 1);
  EXPECT_EQ(told("appearance"), 2);

  desktop.crash("panel");
  open_panel(*app, "tasks");
  open_panel(*app, "reminders");
  desktop.loaded("panel");
  EXPECT_EQ(told("tasks"), 1);
  EXPECT_EQ(told("reminders"), 2);  // the last one asked for
}

TEST_F(WindowSessionTest, AnOrdinaryStartTellsNoPageItRestarted) {
  install_window_handlers(*app);
  desktop.loaded("companion");
  desktop.loaded("panel");
  desktop.pump();
  EXPECT_FALSE(panel().shown);
  EXPECT_EQ(told_restarted("companion"), 0);
  EXPECT_EQ(told_restarted("panel"), 0);
}

}  // namespace
}  // namespace mavo
