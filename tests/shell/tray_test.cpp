// The tray: its menu, the handlers of menu choices and icon clicks, the check
// marks, quitting, and the later launches that knock while Mavo starts.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <tuple>

#include "platform/fake/fake_desktop.h"
#include "platform/fake/fake_services.h"
#include "shell/bridge_script.h"
#include "shell/companion.h"
#include "shell/panel.h"
#include "shell/quit.h"
#include "shell/second_launch.h"
#include "shell/tray.h"
#include "shell/windows.h"
#include "support/shell_fixture.h"
#include "support/tray_fixture.h"

namespace mavo {
namespace {

using platform::ButtonState;
using platform::MouseButton;
using platform::TrayIconEvent;
using platform::TrayItemKind;

// Drives the tray, the quit and the window handlers from outside: a test chooses a menu item,
// clicks the icon, knocks or calls a page command, then reads what the fakes recorded. Window
// changes can be read at once, while scripts sent to the pages are read after the fake desktop has
// been pumped. Check marks appear twice in the fake tray, as the current state in checked and as a
// history in marks. The helper here builds the expected script; its payload is ready JSON, so a
// string brings its own quotes.
std::string event_script(const std::string& event, const std::string& payload) {
  return "window.__MAVO__&&window.__MAVO__.dispatch(\"" + event + "\"," + payload + ")";
}

class TrayTest : public test_support::TrayFixture {
 protected:
  void SetUp() override {
    TrayFixture::SetUp();
    // A failed ASSERT in the base only returns from the base's own SetUp, so without this check
    // the lines below could use an app that was never made.
    if (HasFatalFailure()) return;
    register_panel_commands(*app, services);
    register_tray_commands(*app, services);
  }

  // Sends the command as the companion's page would, through the request handler and the bridge,
  // so the JSON parsing and the status are tested along with the command.
  platform::WebResponse call(const std::string& name, const std::string& body) {
    return desktop.request("companion", "ipc://localhost/" + name, body, {{"content-type", "application/json"}});
  }
  platform::fake::FakeWindow& companion() { return *desktop.fake("companion"); }
  platform::fake::FakeWindow& panel() { return *desktop.fake("panel"); }
};

TEST_F(TrayTest, BuildsTheIconWithTheNineEntriesInOrder) {
  ASSERT_TRUE(fakes.tray->layout.has_value());
  const auto& layout = *fakes.tray->layout;
  EXPECT_EQ(layout.id, "mavo");
  EXPECT_EQ(layout.tooltip, "Mavo");
  // The left click is kept free for showing and hiding her.
  EXPECT_FALSE(layout.menu_on_left_click);
  EXPECT_FALSE(layout.icon_png.empty());
  EXPECT_EQ(layout.icon_png, config->icon_png);
  using Row = std::tuple<std::string, std::string, TrayItemKind>;
  // Separators have neither id nor label. The lists are compared whole, so a new, lost or moved
  // entry fails the test.
  const std::vector<Row> expected = {
      {"toggle", "Show / hide Mavo", TrayItemKind::Plain},
      {"chat", "Open chat", TrayItemKind::Plain},
      {"", "", TrayItemKind::Separator},
      {"click_through", "Click-through", TrayItemKind::Check},
      {"pause", "Pause check-ins", TrayItemKind::Check},
      {"awareness", "Pause / resume desktop awareness", TrayItemKind::Check},
      {"settings", "Settings\xE2\x80\xA6", TrayItemKind::Plain},
      {"", "", TrayItemKind::Separator},
      {"quit", "Quit Mavo", TrayItemKind::Plain},
  };
  std::vector<Row> got;
  for (const auto& item : layout.menu) got.emplace_back(item.id, item.label, item.kind);
  EXPECT_EQ(got, expected);
  // Only the check entries have a state, and all three start unmarked.
  EXPECT_EQ(fakes.tray->checked,
            (std::map<std::string, bool>{{"awareness", false}, {"click_through", false}, {"pause", false}}));
  auto state = app->states().get<TrayState>();
  ASSERT_TRUE(state);
  EXPECT_FALSE(state->click_through_on());
}

TEST_F(TrayTest, ATrayThatCannotBeBuiltFailsTheSetup) {
  platform::fake::FakeDesktop other_desktop;
  // The fixture's app already has its tray, so the failing setup gets an app and a desktop of its
  // own.
  App other(other_desktop, *config);
  platform::fake::FakeServices broken;
  broken.tray->build_error = "no tray toolkit";
  auto r = setup_tray(other, broken.services());
  ASSERT_FALSE(r.ok());
  // The toolkit's message comes through unchanged.
  EXPECT_EQ(r.error().message, "no tray toolkit");
}

TEST_F(TrayTest, OnlyAReleasedLeftClickTogglesTheCompanion) {
  using Kind = TrayIconEvent::Kind;
  struct Case {
    TrayIconEvent event;
    bool toggles;
  };
  // The first row alone has the right kind, button and state together; each other row differs from
  // it in at least one of them.
  const std::vector<Case> cases = {
      {{Kind::Click, MouseButton::Left, ButtonState::Released}, true},
      {{Kind::Click, MouseButton::Left, ButtonState::Pressed}, false},
      {{Kind::Click, MouseButton::Right, ButtonState::Released}, false},
      {{Kind::Click, MouseButton::Right, ButtonState::Pressed}, false},
      {{Kind::Click, MouseButton::Middle, ButtonState::Released}, false},
      {{Kind::DoubleClick, MouseButton::Left, ButtonState::Released}, false},
      {{Kind::Enter, MouseButton::Left, ButtonState::Released}, false},
      {{Kind::Move, MouseButton::Left, ButtonState::Released}, false},
      {{Kind::Leave, MouseButton::Left, ButtonState::Released}, false},
  };
  for (const auto& c : cases) {
    // The window keeps its state from row to row, so the test looks for a change rather than a
    // fixed value: the first row leaves her shown and the others must not alter that.
    const bool before = companion().shown;
    fakes.tray->mouse(c.event);
    EXPECT_EQ(companion().shown != before, c.toggles)
        << "kind " << static_cast<int>(c.event.kind) << " button " << static_cast<int>(c.event.button) << " state "
        << static_cast<int>(c.event.state);
  }
  EXPECT_TRUE(panel().calls.empty()) << "no click opens the panel";
}

TEST_F(TrayTest, MenuChoicesActByItemId) {
  struct Case {
    std::string id;
    std::vector<std::string> companion_calls, panel_calls;
    std::vector<std::string> companion_scripts, panel_scripts;
  };
  // Each row starts with her hidden, so "toggle" has to show her and report true.
  const std::string visible = event_script("mavo://companion-visibility", "true");
  const std::vector<Case> cases = {
      {"toggle", {"show"}, {}, {visible}, {}},
      {"chat", {}, {"unminimize", "show", "focus"}, {}, {event_script("mavo://navigate", "\"chat\"")}},
      {"settings", {}, {"unminimize", "show", "focus"}, {}, {event_script("mavo://navigate", "\"settings\"")}},
      {"pause", {}, {}, {event_script("mavo://tray-pause", "null")}, {event_script("mavo://tray-pause", "null")}},
      {"awareness",
       {},
       {},
       {event_script("mavo://tray-awareness", "null")},
       {event_script("mavo://tray-awareness", "null")}},
      {"no-such-item", {}, {}, {}, {}},
      {"", {}, {}, {}, {}},
  };
  for (const auto& c : cases) {
    // Both windows start each row hidden and with empty records. Hiding is itself recorded as a
    // call, so calls is cleared again after it; without the hide, what an earlier row left on
    // screen would change what "toggle" does.
    for (auto* w : {&companion(), &panel()}) w->calls.clear(), w->scripts.clear(), w->hide(), w->calls.clear();
    fakes.tray->choose(c.id);
    desktop.pump();
    EXPECT_EQ(companion().calls, c.companion_calls) << c.id;
    EXPECT_EQ(panel().calls, c.panel_calls) << c.id;
    EXPECT_EQ(companion().scripts, c.companion_scripts) << c.id;
    EXPECT_EQ(panel().scripts, c.panel_scripts) << c.id;
    // Pause and awareness only send an event to both pages; their marks move when a page answers
    // with sync_tray.
    EXPECT_TRUE(fakes.tray->marks.empty()) << c.id << " set a check mark";
    EXPECT_FALSE(desktop.exit_code) << c.id;
  }
}

TEST_F(TrayTest, ClickThroughChosenTwiceTurnsItOnThenOff) {
  fakes.tray->choose("click_through");
  desktop.pump();
  EXPECT_TRUE(companion().click_through());
  // The flag kept in TrayState decides which way the next choice goes, so it has to move together
  // with the window.
  EXPECT_TRUE(app->states().get<TrayState>()->click_through_on());
  fakes.tray->choose("click_through");
  desktop.pump();
  EXPECT_FALSE(companion().click_through());
  EXPECT_FALSE(app->states().get<TrayState>()->click_through_on());
  using Mark = std::pair<std::string, bool>;
  // The history shows one mark for each choice, which the final state alone could not tell.
  EXPECT_EQ(fakes.tray->marks, (std::vector<Mark>{{"click_through", true}, {"click_through", false}}));
  const std::vector<std::string> events = {event_script("mavo://click-through", "true"),
                                           event_script("mavo://click-through", "false")};
  EXPECT_EQ(companion().scripts, events);
  EXPECT_EQ(panel().scripts, events);
}

TEST_F(TrayTest, ClickThroughFromThePageMovesTheFlagAndTheMarkTheTrayReadsNext) {
  ASSERT_EQ(call("set_click_through", R"({"enabled":true})").status, 200);
  // The page's command has to move the mark and the flag as well as the window. Had it left the
  // flag off, the choice below would turn click-through on once more instead of off.
  EXPECT_TRUE(fakes.tray->checked["click_through"]);
  fakes.tray->choose("click_through");  // so the tray's next choice turns it off
  EXPECT_FALSE(companion().click_through());
  EXPECT_FALSE(fakes.tray->checked["click_through"]);
}

TEST_F(TrayTest, AFailedClickThroughLeavesTheFlagAndTheMark) {
  // Makes the fake window refuse the change. Flag, mark and event may follow only a change that
  // worked, or the tray would show a state the window is not in.
  companion().shape_error = "BadMatch";
  fakes.tray->choose("click_through");
  desktop.pump();
  EXPECT_FALSE(app->states().get<TrayState>()->click_through_on());
  EXPECT_TRUE(fakes.tray->marks.empty());
  EXPECT_TRUE(panel().scripts.empty());
}

TEST_F(TrayTest, SyncTrayMarksPauseAndLeavesClickThroughAlone) {
  ASSERT_EQ(call("set_click_through", R"({"enabled":true})").status, 200);
  // Drops the mark made by the call above, so that the history below holds the pause marks alone.
  fakes.tray->marks.clear();
  for (bool paused : {true, false, true}) {
    auto r = call("sync_tray", std::string(R"({"paused":)") + (paused ? "true" : "false") + "}");
    EXPECT_EQ(r.status, 200);
    // The command has no result to give, and its answer is the JSON null, not an empty body.
    EXPECT_EQ(r.body, "null");
    EXPECT_EQ(fakes.tray->checked["pause"], paused);
  }
  using Mark = std::pair<std::string, bool>;
  // Three calls give three marks, with none for click_through among them.
  EXPECT_EQ(fakes.tray->marks, (std::vector<Mark>{{"pause", true}, {"pause", false}, {"pause", true}}));
  EXPECT_TRUE(fakes.tray->checked["click_through"]);
  EXPECT_TRUE(app->states().get<TrayState>()->click_through_on());
}

// Desktop awareness's pause is marked like the other toggles, when the page
// tells it; a call that tells only the check-ins' pause leaves it as it was.
TEST_F(TrayTest, SyncTrayMarksAwarenessPauseWhenTold) {
  struct Step {
    const char* body;
    bool pause, awareness;
  };
  // The rows build on each other: the first sets awareness, and the next two, with the field
  // absent and then null, must leave it set. Only the explicit false in the last row clears it.
  const std::vector<Step> steps = {
      {R"({"paused":false,"awarenessPaused":true})", false, true},
      {R"({"paused":true})", true, true},
      {R"({"paused":true,"awarenessPaused":null})", true, true},
      {R"({"paused":false,"awarenessPaused":false})", false, false},
  };
  for (const auto& step : steps) {
    auto r = call("sync_tray", step.body);
    EXPECT_EQ(r.status, 200) << step.body << ": " << r.body;
    EXPECT_EQ(fakes.tray->checked["pause"], step.pause) << step.body;
    EXPECT_EQ(fakes.tray->checked["awareness"], step.awareness) << step.body;
  }
  // Choosing the item only asks the companion, whose answer sets the mark.
  fakes.tray->marks.clear();
  fakes.tray->choose("awareness");
  EXPECT_TRUE(fakes.tray->marks.empty());
}

TEST(TrayWithout, SyncTrayWithoutTheTrayAnswersNull) {
  platform::fake::FakeDesktop desktop;
  // No TrayState is managed in this app, so the command has to cope with finding none.
  AppConfig config;
  App app(desktop, config);
  register_tray_commands(app, platform::fake::FakeServices().services());
  Call c{"sync_tray", json{{"paused", true}}, {}, "companion"};
  std::optional<CallResult> answer;
  ASSERT_TRUE(app.dispatcher().invoke(std::move(c), app, [&](CallResult r) { answer = std::move(r); }));
  // Nothing is pumped before this, so the command must have answered before invoke returned.
  ASSERT_TRUE(answer && answer->ok());
  EXPECT_TRUE(answer->value().value.is_null());
}

TEST_F(TrayTest, QuitTellsEveryPageStopsTheWorkersInOrderAndExitsZero) {
  std::vector<std::string> stopped;
  // The workers are expected to stop in the order they were added.
  app->workers().add("speech", [&] { stopped.push_back("speech"); });
  app->workers().add("foreground", [&] { stopped.push_back("foreground"); });
  bool ran_after_stop = false;
  fakes.tray->choose("quit");
  // Spawned after the choice of "quit", so it must be dropped; the flag is checked once the exit
  // has been seen.
  app->runtime().spawn([&] { ran_after_stop = true; });  // the runtime is stopped too
  EXPECT_EQ(stopped, (std::vector<std::string>{"speech", "foreground"}));
  // The exit arrives through the desktop's loop, so it has to be pumped for.
  ASSERT_TRUE(desktop.pump_until([&] { return desktop.exit_code.has_value(); }));
  EXPECT_EQ(*desktop.exit_code, 0);
  const std::vector<std::string> quitting = {event_script("mavo://quitting", "null")};
  EXPECT_EQ(companion().scripts, quitting);
  EXPECT_EQ(panel().scripts, quitting);
  // One script for each of the two windows, counted at the moment of the exit.
  EXPECT_EQ(desktop.scripts_at_exit, 2u) << "the event goes out before the exit";
  EXPECT_FALSE(ran_after_stop);
}

// Work that ends soon ends within the quit's wait however slow the machine.
constexpr QuitLimits kPatientQuit{std::chrono::minutes(2), std::chrono::minutes(1)};

TEST_F(TrayTest, QuitWaitsForLongWorkStillRunning) {
  std::promise<void> quit_began;
  // A shared_future can be copied into the task, which then holds its own handle on the signal.
  std::shared_future<void> began = quit_began.get_future().share();
  std::atomic<bool> finished{false};
  std::promise<void> running;
  // This worker does no work: stopping it is the first sign that the quit is under way, and it
  // lets the long work go on. The work therefore cannot end before quit has begun, and the test
  // cannot pass by luck.
  app->workers().add("marker", [&] { quit_began.set_value(); });
  ASSERT_TRUE(app->runtime().spawn_long(LongKind{"download", 1, 0}, [began, &finished, &running] {
    running.set_value();
    began.wait();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // still busy while quit goes on
    finished = true;
  }));
  running.get_future().wait();  // running, not waiting for its thread: quit drops what waits
  quit(*app, kPatientQuit);
  // Read right after quit returns and before any pumping, so the wait has to happen inside quit.
  EXPECT_TRUE(finished) << "the process ended under the long work";
  ASSERT_TRUE(desktop.pump_until([&] { return desktop.exit_code.has_value(); }));
  EXPECT_EQ(*desktop.exit_code, 0);
}

TEST_F(TrayTest, QuitStartsNoLongWorkThatStillWaits) {
  std::promise<void> quit_began;
  std::shared_future<void> began = quit_began.get_future().share();
  std::atomic<bool> first_ended{false}, second_ran{false};
  app->workers().add("marker", [&] { quit_began.set_value(); });
  // One thread and one waiting place: the first task takes the thread and the second fills the
  // queue behind it.
  const LongKind kind{"keyring", 1, 1};
  std::promise<void> running;
  ASSERT_TRUE(app->runtime().spawn_long(kind, [began, &first_ended, &running] {
    running.set_value();
    began.wait();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    first_ended = true;
  }));
  ASSERT_TRUE(app->runtime().spawn_long(kind, [&second_ran] { second_ran = true; }));
  running.get_future().wait();
  quit(*app, kPatientQuit);
  // The first task ends during the quit and frees the thread, which is just when the second would
  // start if it were still queued.
  EXPECT_TRUE(first_ended);
  EXPECT_FALSE(second_ran) << "a keyring call waiting for its turn started as Mavo quit";
  ASSERT_TRUE(desktop.pump_until([&] { return desktop.exit_code.has_value(); }));
}

TEST_F(TrayTest, QuitEndsAnywayWhenLongWorkDoesNot) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::promise<void> running;
  ASSERT_TRUE(app->runtime().spawn_long(LongKind{"keyring prompt", 1, 0}, [released, &running] {
    running.set_value();
    released.wait();
  }));
  running.get_future().wait();
  // Uses the default limits. The work is released only further down, so quit can return here only
  // by giving up the wait.
  quit(*app);
  ASSERT_TRUE(desktop.pump_until([&] { return desktop.exit_code.has_value(); }));
  EXPECT_EQ(*desktop.exit_code, 0);
  // The work was given up on, not ended: it is still tracked after the exit.
  EXPECT_EQ(app->runtime().long_running(), std::vector<std::string>{"keyring prompt"});
  // Lets the thread finish while the app and the runtime still exist.
  release.set_value();
  EXPECT_TRUE(app->runtime().wait_long(std::chrono::steady_clock::now() + std::chrono::seconds(60)));
}

TEST_F(TrayTest, QuitExitsEvenWhenNoWindowCanBeTold) {
  platform::fake::FakeDesktop bare;
  App other(bare, *config);
  // Called directly because this app has no tray to choose from, and no windows either; having no
  // page to tell must not hold back the exit.
  on_tray_menu_event(other, "quit");
  ASSERT_TRUE(bare.pump_until([&] { return bare.exit_code.has_value(); }));
  EXPECT_EQ(*bare.exit_code, 0);
}

TEST_F(TrayTest, ThePagesHearWhenATrayHostStartsOrEndsAndAReloadedPageHearsItAgain) {
  // The base fixtures leave these handlers out; the repeat to a reloaded page below needs them.
  install_window_handlers(*app);
  fakes.tray->host_running(false);
  fakes.tray->host_running(true);
  desktop.pump();
  const std::vector<std::string> both = {event_script("mavo://tray-icon", "false"),
                                         event_script("mavo://tray-icon", "true")};
  EXPECT_EQ(companion().scripts, both);
  EXPECT_EQ(panel().scripts, both);
  fakes.tray->host_running(false);
  desktop.pump();
  // Empties the record so that what follows can only come from the load.
  panel().scripts.clear();
  desktop.loaded("panel");
  desktop.pump();
  // The reloaded page hears the current state once, not the earlier changes again.
  EXPECT_EQ(panel().scripts, std::vector<std::string>{event_script("mavo://tray-icon", "false")});
  // The last argument is the state a page starts with; left out, it is true.
  EXPECT_NE(bridge_script("panel", {}, false).find("trayIcon: false"), std::string::npos);
  EXPECT_NE(bridge_script("panel").find("trayIcon: true"), std::string::npos);
}

// ---- later launches ----

TEST(SecondLaunch, AKnockDuringStartUpIsAnsweredOnceTheWindowsExist) {
  auto cfg = generate_context();
  ASSERT_TRUE(cfg.ok());
  platform::fake::FakeDesktop desktop;
  App app(desktop, cfg.value());
  LaunchKnocks knocks;
  // There is no app to pass the knock to yet, so it is kept until ready. Both knocks lead to a
  // single answer: that there was one is kept, not how many.
  knocks.knock();  // the guard listens before the windows exist
  knocks.knock();
  desktop.pump();
  for (const auto& window : cfg.value().windows) ASSERT_TRUE(desktop.create_window(window).ok());
  auto* panel = desktop.fake("panel");
  EXPECT_TRUE(panel->calls.empty());
  // Must come after the windows have been created, since answering opens the panel.
  knocks.ready(app);
  desktop.pump();
  EXPECT_EQ(panel->calls, (std::vector<std::string>{"unminimize", "show", "focus"})) << "answered once";
  EXPECT_TRUE(panel->scripts.empty()) << "no route is sent";
  // A later launch opens the panel and leaves her hidden.
  EXPECT_FALSE(desktop.fake("companion")->shown);
  // Later knocks are answered as they come.
  panel->hide();
  // Removes the recorded hide, so only the answer to the next knock is compared.
  panel->calls.clear();
  knocks.knock();
  desktop.pump();
  EXPECT_EQ(panel->calls, (std::vector<std::string>{"unminimize", "show", "focus"}));
}

TEST(SecondLaunch, WithoutAKnockReadyOpensNothing) {
  auto cfg = generate_context();
  ASSERT_TRUE(cfg.ok());
  platform::fake::FakeDesktop desktop;
  App app(desktop, cfg.value());
  for (const auto& window : cfg.value().windows) ASSERT_TRUE(desktop.create_window(window).ok());
  LaunchKnocks knocks;
  // Being ready is no reason to open the panel; only a knock is.
  knocks.ready(app);
  desktop.pump();
  EXPECT_TRUE(desktop.fake("panel")->calls.empty());
}

// ---- window events ----

class WindowEventsTest : public test_support::ShellFixture {
 protected:
  void SetUp() override {
    ShellFixture::SetUp();
    // Replaces nothing in the fixture; it adds the handlers that turn window changes into page
    // events and close requests into hiding.
    install_window_handlers(*app);
  }
};

TEST_F(WindowEventsTest, BothPagesHearOfEveryMapAndUnmapOfHersWhoeverCausedIt) {
  auto* companion = desktop.fake("companion");
  companion->show();  // a page's show, a reminder, the window manager...
  companion->show();  // already mapped: nothing new
  companion->hide();
  desktop.pump();
  // Three calls give two events, since the second show changes nothing.
  const std::vector<std::string> told{event_script("mavo://companion-visibility", "true"),
                                      event_script("mavo://companion-visibility", "false")};
  EXPECT_EQ(companion->scripts, told);
  EXPECT_EQ(desktop.fake("panel")->scripts, told) << "the panel's sidebar says Show or Hide Mavo";
}

TEST_F(WindowEventsTest, TheCompanionHearsWhenThePanelComesOnScreenOrGoes) {
  auto* panel = desktop.fake("panel");
  panel->show();  // the tray, a second launch, her toolbar...
  panel->show();  // already mapped: nothing new
  panel->hide();
  desktop.pump();
  EXPECT_EQ(desktop.fake("companion")->scripts, (std::vector<std::string>{event_script("mavo://panel-visibility", "true"),
                                                                          event_script("mavo://panel-visibility", "false")}));
  // The panel is not told of its own visibility, whereas the companion hears about hers.
  EXPECT_TRUE(panel->scripts.empty());
}

TEST_F(WindowEventsTest, ACloseRequestHidesTheWindow) {
  desktop.fake("panel")->show();
  desktop.close_request("panel");
  // The window is hidden and not destroyed, so it can still be looked up here and shown again
  // later.
  EXPECT_FALSE(desktop.fake("panel")->shown);
  EXPECT_TRUE(desktop.fake("panel")->calls.back() == "hide");
}

}  // namespace
}  // namespace mavo
