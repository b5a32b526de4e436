// A start after a crash brings the panel back as it was: open or not, where it
// stood and on which of its pages; the windows are noted as they change.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "core/run_state.h"
#include "plugins/store.h"
#include "shell/events.h"
#include "shell/panel.h"
#include "shell/window_session.h"
#include "shell/windows.h"
#include "support/shell_fixture.h"

namespace mavo {
namespace {

using platform::Point;

WindowsNote panel_note(bool shown, std::optional<Point> at, std::string route) {
  WindowsNote note;
  note.panel_shown = shown;
  note.panel_position = at;
  note.panel_route = std::move(route);
  return note;
}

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
    EXPECT_EQ(read_windows_note(note_windows(desktop)), (panel_note(c.shown, c.at, c.route))) << c.url;
  }
}

TEST(WindowsNote, WhatCannotBeReadBringsNothingBack) {
  for (const char* text : {"", "{", "[]", "null", R"({"companion":{}})", R"({"panel":1})", R"({"panel":{}})",
                           R"({"panel":{"shown":"yes"}})"})
    EXPECT_EQ(read_windows_note(text), std::nullopt) << text;
  // A part that cannot be read is left out; the rest still counts.
  EXPECT_EQ(read_windows_note(R"({"panel":{"shown":true,"x":"1","y":2,"route":"a b"}})"), (panel_note(true, {}, "")));
}

TEST(WindowsNote, ThePanelsPageOpensAtTheNotedRoute) {
  const std::string page = "mavo://localhost/panel.html";
  EXPECT_EQ(noted_panel_url(page, panel_note(true, {}, "tasks")), page + "#tasks");
  EXPECT_EQ(noted_panel_url(page + "#chat", panel_note(true, {}, "memory")), page + "#memory");
  EXPECT_EQ(noted_panel_url(page, panel_note(true, {}, "")), page);
}

class WindowSessionTest : public test_support::ShellFixture {
 protected:
  platform::fake::FakeWindow& panel() { return *desktop.fake("panel"); }
  std::optional<WindowsNote> noted() {
    char text[RunState::kNoteSize + 1];
    run_state().copy_note(text, sizeof text);
    return read_windows_note(text);
  }
  int told_restarted(const std::string& label) { return times_told(label, events::kRestarted); }
};

TEST_F(WindowSessionTest, TheNoteFollowsThePanel) {
  install_window_handlers(*app);
  panel().url = "mavo://localhost/panel.html#chat";
  panel().show();
  EXPECT_EQ(noted(), (panel_note(true, Point{}, "chat")));
  panel().set_position({640, 120});
  EXPECT_EQ(noted(), (panel_note(true, Point{640, 120}, "chat")));
  desktop.navigated("panel", "mavo://localhost/panel.html#reminders");
  EXPECT_EQ(noted(), (panel_note(true, Point{640, 120}, "reminders")));
  panel().hide();
  EXPECT_EQ(noted(), (panel_note(false, Point{640, 120}, "reminders")));
}

TEST_F(WindowSessionTest, TheNoteKeepsWhereThePointerLastCarriedTheCompanionNotWhereSheWalked) {
  install_window_handlers(*app);
  auto& companion = *desktop.fake("companion");
  companion.set_position({90, 90});  // placed at start
  // No note may be written yet; one that is names no drag.
  const auto before = noted();
  EXPECT_FALSE(before && before->companion_dragged_to);
  companion.dragging = true;
  companion.set_position({300, 200});
  companion.set_position({320, 210});
  companion.dragging = false;
  ASSERT_TRUE(noted());
  EXPECT_EQ(noted()->companion_dragged_to, (Point{320, 210}));
  EXPECT_GT(noted()->companion_dragged_at_ms, 0);
  companion.set_position({700, 400});  // a walk
  EXPECT_EQ(noted()->companion_dragged_to, (Point{320, 210}));
}

// A settings folder of its own, removed after.
struct SettingsFolder {
  std::filesystem::path path;
  SettingsFolder() {
    char name[] = "/tmp/mavo-session-XXXXXX";
    path = ::mkdtemp(name);
  }
  ~SettingsFolder() { std::filesystem::remove_all(path); }
};

TEST(KeepNotedDrag, ADragTheCrashCutShortIsStoredAsHerPlace) {
  constexpr std::int64_t kNow = 10'000'000;
  const char* settings = R"({"settings":{"version":2,"companion":{"position":{"x":10,"y":20},"size":"medium"}}})";
  const json stored_place = {{"x", 10}, {"y", 20}};
  struct Case {
    const char* what;
    std::optional<Point> dragged_to;
    std::int64_t dragged_at;
    const char* file;
    json place;
  } cases[] = {
      {"a drag just before the crash", Point{640, 300}, kNow - 300, settings, {{"x", 640}, {"y", 300}}},
      {"a drag long enough before it to be stored", Point{640, 300}, kNow - kUnstoredDragMs, settings, stored_place},
      {"no drag", std::nullopt, 0, settings, stored_place},
      {"settings without her section", Point{640, 300}, kNow - 300, R"({"settings":{"version":2}})", json()},
      {"no settings yet", Point{640, 300}, kNow - 300, nullptr, json()},
  };
  for (const auto& c : cases) {
    SettingsFolder folder;
    if (c.file) std::ofstream(folder.path / StoreState::kSettingsFile) << c.file;
    {
      StoreState store(folder.path);
      WindowsNote note;
      note.companion_dragged_to = c.dragged_to;
      note.companion_dragged_at_ms = c.dragged_at;
      keep_noted_drag(store, note, kNow);
    }
    StoreState reread(folder.path);
    const json place = reread.value_at("/settings/companion/position").value();
    EXPECT_EQ(place, c.place) << c.what;
    if (c.file) {
      EXPECT_EQ(reread.value_at("/settings/companion/size").value(), c.place.is_null() ? json() : json("medium")) << c.what;
    }
  }
}

TEST_F(WindowSessionTest, AfterACrashThePanelOpensWhereItWasOnceTheCompanionIsBackAndBothPagesAreTold) {
  const WindowsNote note = panel_note(true, Point{700, 90}, "memory");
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
  install_window_handlers(*app, panel_note(false, Point{700, 90}, "chat"));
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

// Her page may take half a minute to load on a busy machine; a crash after
// her window has shown is a crash of a run that came up, restarted again.
// Each with a run of its own: the process's run comes up once and stays up.
TEST_F(WindowSessionTest, ARunHasComeUpOnceHerWindowHasShownBeforeHerPageHasLoaded) {
  RunState run;
  install_window_handlers(*app, std::nullopt, run);
  EXPECT_FALSE(run.has_come_up());
  desktop.fake("companion")->show();
  EXPECT_TRUE(run.has_come_up());
}

TEST_F(WindowSessionTest, AFirstRunHasComeUpOnceItsSetupGuideHasShown) {
  RunState run;
  install_window_handlers(*app, std::nullopt, run);
  EXPECT_FALSE(run.has_come_up());
  panel().show();
  EXPECT_TRUE(run.has_come_up());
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
