// capture_screen through the dispatcher on the fake desktop and grabber: the
// companion hidden for the copy and shown again, the width limit, failures.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "platform/fake/fake_desktop.h"
#include "platform/fake/fake_services.h"
#include "shell/app.h"
#include "system/capture.h"
#include "system/commands.h"
#include "tests/shell/support/shell_fixture.h"

namespace mavo {
namespace {

// Runs the system commands through the app's dispatcher with faked services, while the test's own
// thread plays the main loop.
class CaptureTest : public test_support::ShellFixture {
 protected:
  void SetUp() override {
    ShellFixture::SetUp();
    register_system_commands(*app, fakes.services());
    // A 16:9 picture of 2560 x 1440 x 4 bytes: scaled to a width of 1600 its height is 1440 * 1600
    // / 2560 = 900.
    platform::RgbaImage img{2560, 1440, std::vector<std::uint8_t>(2560u * 1440 * 4, 128)};
    fakes.screen->image = std::move(img);
  }

  // Pumps the fake main loop until the reply is in, so whatever the command posts to that loop can
  // run meanwhile. `window` names the window that asks; a reply that never comes turns into the
  // "no answer" failure.
  CallResult call(const std::string& name, json args, const std::string& window = "panel") {
    // Shared with the callback, so a reply after the 20 s limit still has somewhere to be written.
    auto answer = std::make_shared<std::optional<CallResult>>();
    auto done = std::make_shared<std::atomic<bool>>(false);
    Call c{name, std::move(args), {}, window};
    app->dispatcher().invoke(std::move(c), *app, [this, answer, done](CallResult r) {
      *answer = std::move(r);
      // Set after the answer is stored: whoever sees it true may read the answer.
      done->store(true);
      desktop.post_to_main([] {});  // wakes the pump
    });
    EXPECT_TRUE(desktop.pump_until([&] { return done->load(); }, 20000));
    return answer->value_or(fail("no answer"));
  }

  platform::fake::FakeServices fakes;
};

TEST_F(CaptureTest, VisibleCompanionIsHiddenForTheCopyAndShownAgain) {
  auto* companion = desktop.fake("companion");
  companion->show();
  // The show() above is logged as well; clearing leaves only what the capture itself does.
  companion->calls.clear();
  std::atomic<bool> hidden_during{false};
  // Called during the copy, so it records the companion's state at the moment that matters.
  fakes.screen->on_grab = [&] { hidden_during = !companion->shown; };
  auto r = call("capture_screen", json{{"maxWidth", 1600}});
  ASSERT_TRUE(r.ok()) << r.error().message;
  EXPECT_TRUE(hidden_during);
  EXPECT_EQ(companion->calls, (std::vector<std::string>{"hide", "show"}));
  const json& v = r.value().value;
  EXPECT_EQ(v["mimeType"], "image/png");
  EXPECT_EQ(v["width"], 1600);
  EXPECT_EQ(v["height"], 900);
  // rfind with position 0 matches at the start of the text only.
  EXPECT_EQ(v["base64"].get<std::string>().rfind("iVBORw0KGgo", 0), 0u);  // the PNG signature
}

// Asked from the panel, by any of its buttons, or with hideAll, no window of
// Mavo's is in the copy; the companion's own captures leave the panel be.
TEST_F(CaptureTest, ThePanelAskingOrHideAllKeepsEveryWindowOffTheCopy) {
  // The panel goes whenever it is the caller, even with hideAll false, and for another caller only
  // when hideAll is true.
  struct Case {
    std::string caller;
    json args;
    bool panel_hidden;
  };
  for (const auto& c : {Case{"panel", json{{"hideAll", true}}, true}, Case{"panel", json{{"hideAll", false}}, true},
                        Case{"panel", json{{"maxWidth", 1280}}, true}, Case{"companion", json{{"hideAll", true}}, true},
                        Case{"companion", json{{"hideAll", false}}, false}, Case{"companion", json::object(), false}}) {
    const std::string what = c.caller + " " + c.args.dump();
    auto* companion = desktop.fake("companion");
    auto* panel = desktop.fake("panel");
    companion->show();
    panel->show();
    companion->calls.clear();
    panel->calls.clear();
    // Both start as true, so a grab that never ran fails the companion check below instead of
    // passing unnoticed.
    std::atomic<bool> companion_during{true}, panel_during{true};
    fakes.screen->on_grab = [&] {
      companion_during = companion->shown;
      panel_during = panel->shown;
    };
    auto r = call("capture_screen", c.args, c.caller);
    ASSERT_TRUE(r.ok()) << r.error().message;
    EXPECT_FALSE(companion_during) << what;
    EXPECT_EQ(panel_during.load(), !c.panel_hidden) << what;
    EXPECT_TRUE(companion->shown && panel->shown) << what;
    // No calls at all are expected for a panel left alone: a hide followed by a show would end in
    // the same state but flicker.
    const auto expected = c.panel_hidden ? std::vector<std::string>{"hide", "show"} : std::vector<std::string>{};
    EXPECT_EQ(panel->calls, expected) << what;
  }
}

TEST_F(CaptureTest, ShownAgainAlsoWhenTheCopyFails) {
  auto* companion = desktop.fake("companion");
  companion->show();
  companion->calls.clear();
  // The grab fails when the companion is already hidden, so the show has to happen on the error
  // path too.
  fakes.screen->error = "No display found";
  auto r = call("capture_screen", json::object());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message, "No display found");
  EXPECT_EQ(companion->calls, (std::vector<std::string>{"hide", "show"}));
}

TEST_F(CaptureTest, HiddenCompanionStaysHiddenAndLimitsApply) {
  auto* companion = desktop.fake("companion");
  struct Case {
    json args;
    int width;
  };
  // Null counts as absent and gives 1600, and 100 is raised to 320. 5000 is more than the picture
  // has, and a picture is never enlarged, so its own 2560 stays.
  for (const auto& c : {Case{json::object(), 1600}, Case{json{{"maxWidth", nullptr}}, 1600},
                        Case{json{{"maxWidth", 100}}, 320}, Case{json{{"maxWidth", 5000}}, 2560}}) {
    auto r = call("capture_screen", c.args);
    ASSERT_TRUE(r.ok()) << c.args.dump();
    EXPECT_EQ(r.value().value["width"], c.width) << c.args.dump();
  }
  // The companion was not shown in this test, so a show after any of the four captures would bring
  // up a window that was hidden before.
  EXPECT_TRUE(companion->calls.empty());
}

TEST_F(CaptureTest, ShortPixelBufferIsAnUnexpectedFormat) {
  // 100 bytes, where the unchanged size of 2560 x 1440 calls for 14,745,600.
  fakes.screen->image.pixels.resize(100);
  auto r = call("capture_screen", json::object());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message, "Unexpected capture format");
}

TEST_F(CaptureTest, OverlappingCapturesTakeTurns) {
  auto* companion = desktop.fake("companion");
  companion->show();
  companion->calls.clear();
  std::atomic<int> inside{0}, most{0};
  fakes.screen->on_grab = [&] {
    // `inside` counts the grabs under way and `most` keeps the highest count seen. The sleep holds
    // a grab open long enough for an overlapping one to raise it to 2.
    most = std::max(most.load(), ++inside);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    --inside;
  };
  auto answers = std::make_shared<std::atomic<int>>(0);
  // Both captures are asked for before the loop is pumped, so neither call waits for the other's
  // reply.
  for (int i = 0; i < 2; ++i)
    app->dispatcher().invoke(Call{"capture_screen", json::object(), {}, "panel"}, *app,
                             [this, answers](CallResult) {
                               ++*answers;
                               desktop.post_to_main([] {});
                             });
  ASSERT_TRUE(desktop.pump_until([&] { return answers->load() == 2; }, 20000));
  EXPECT_EQ(most.load(), 1);
  // The pairs must not interleave: a second capture that began before the first had shown the
  // companion again could take it for hidden and leave it so.
  EXPECT_EQ(companion->calls, (std::vector<std::string>{"hide", "show", "hide", "show"}));
  EXPECT_TRUE(companion->shown);
}

TEST_F(CaptureTest, MainLoopBusyPastTheWaitNeverLeavesTheCompanionHidden) {
  auto* companion = desktop.fake("companion");
  companion->show();
  companion->calls.clear();
  // The main loop runs nothing until the capture has given up waiting for it.
  std::thread worker([&] {
    // Run on a thread of its own because the test thread, which is the main loop here, sits in
    // join() and pumps nothing. The 20 ms wait therefore has to run out.
    auto r = capture::capture_with_companion_hidden(*app, *fakes.screen, 1600, std::chrono::milliseconds(20));
    EXPECT_TRUE(r.ok());
  });
  worker.join();
  // Only now does the loop reach whatever the capture posted, long after it has given up.
  desktop.pump();
  // The hide that came too late was dropped; the copy had the companion in it.
  EXPECT_TRUE(companion->shown);
  // front() is evaluated only if the check fails, so the empty list of a passing run is not
  // touched.
  EXPECT_TRUE(companion->calls.empty()) << companion->calls.front();
}

TEST_F(CaptureTest, SystemFactsNeverFail) {
  fakes.system->cpus = 0;
  fakes.system->os = "";
  fakes.system->adapters = {{"AMD Radeon", 8ull << 30}};
  auto r = call("system_info", json::object());
  ASSERT_TRUE(r.ok());
  const json& v = r.value().value;
  // A count of 0 processors is reported as 1, so a caller can divide by it or use it as a thread
  // count.
  EXPECT_EQ(v["cpuCount"], 1);
  EXPECT_EQ(v["os"], "linux");
  EXPECT_EQ(v["appVersion"], "0.2.0");
  EXPECT_EQ(v["totalMemoryBytes"], 16ull << 30);
  EXPECT_EQ(v["gpus"], (json::array({{{"name", "AMD Radeon"}, {"dedicatedVramBytes", 8ull << 30}}})));
  EXPECT_EQ(call("process_memory", json::object()).value().value, 200ull << 20);
  EXPECT_EQ(call("fullscreen_busy", json::object()).value().value, false);
  fakes.foreground->full_screen = true;
  EXPECT_EQ(call("fullscreen_busy", json::object()).value().value, true);
  EXPECT_EQ(call("system_gl_renderer", json::object()).value().value, "Mesa Intel(R) UHD Graphics 620 (KBL GT2)");
  fakes.system->renderer = "";
  EXPECT_EQ(call("system_gl_renderer", json::object()).value().value, "");
}

}  // namespace
}  // namespace mavo
