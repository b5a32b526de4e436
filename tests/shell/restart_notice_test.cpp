// A page that waits to be reloaded after repeated ends of its web process:
// the tray says so (tooltip and menu, counting down) and offers "Try now";
// the user asking for her (the tray, a second launch) reloads it at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "platform/fake/fake_services.h"
#include "shell/companion.h"
#include "shell/page_restart.h"
#include "shell/panel.h"
#include "shell/restart_notice.h"
#include "shell/tray.h"
#include "support/tray_fixture.h"

namespace mavo {
namespace {

using namespace std::chrono_literals;
using Clock = PageRestarts::Clock;

class RestartNoticeTest : public test_support::TrayFixture {
 protected:
  void SetUp() override {
    TrayFixture::SetUp();
    if (HasFatalFailure()) return;
    restarts = std::make_shared<PageRestarts>(
        *app, [this](Clock::duration wait, std::function<void()> task) { scheduled.emplace_back(wait, std::move(task)); },
        [this] { return now; });
    app->states().manage(restarts);
    show_restart_waits(*app, restarts);
    desktop.set_crash_handler([this](platform::WebWindow& w, const std::string& why) { restarts->ended(w, why); });
    desktop.set_load_handler([this](platform::WebWindow& w) { restarts->loaded(w); });
  }

  int reloads(const std::string& label) {
    const auto& calls = desktop.fake(label)->calls;
    return static_cast<int>(std::count(calls.begin(), calls.end(), "reload"));
  }
  // Ends both pages' shared web process right after each reload, until a reload waits.
  void ends_until_a_wait() {
    for (int i = 0; i < 6 && !restarts->waiting_until(); ++i) {
      desktop.crash("companion");
      desktop.crash("panel");
      if (restarts->waiting_until()) break;
      run_scheduled();
      now += 100ms;
    }
    ASSERT_TRUE(restarts->waiting_until());
  }
  void run_scheduled() {
    auto tasks = std::move(scheduled);
    scheduled.clear();
    for (auto& [wait, task] : tasks) task();
    desktop.pump();
  }

  Clock::time_point now = Clock::time_point() + 1h;
  std::vector<std::pair<Clock::duration, std::function<void()>>> scheduled;
  std::shared_ptr<PageRestarts> restarts;
};

TEST_F(RestartNoticeTest, TheTrayOffersTryNowAndSaysNothingWhileNoPageWaits) {
  ASSERT_TRUE(fakes.tray->layout);
  EXPECT_EQ(fakes.tray->layout->notice_action.id, "try_now");
  EXPECT_EQ(fakes.tray->layout->notice_action.label, "Try now");
  desktop.crash("companion");  // a first end is reloaded at once
  EXPECT_FALSE(fakes.tray->notice);
  EXPECT_TRUE(fakes.tray->notices.empty());
}

TEST_F(RestartNoticeTest, WhileAPageWaitsTheTraySaysWhenSheIsTriedAgain) {
  ends_until_a_wait();
  ASSERT_TRUE(fakes.tray->notice);
  EXPECT_EQ(*fakes.tray->notice, "Mavo's window stopped; trying again in 1 s");
  const int before = reloads("companion");
  run_scheduled();
  EXPECT_EQ(reloads("companion"), before + 1);
  EXPECT_FALSE(fakes.tray->notice) << "the tray still says she is gone after the reload";
}

TEST_F(RestartNoticeTest, TheCountGoesDownWithTheWait) {
  struct Row {
    Clock::duration left;
    const char* text;
  } rows[] = {
      {64s, "Mavo's window stopped; trying again in 64 s"},
      {63'100ms, "Mavo's window stopped; trying again in 64 s"},
      {1'500ms, "Mavo's window stopped; trying again in 2 s"},
      {200ms, "Mavo's window stopped; trying again in 1 s"},
  };
  ends_until_a_wait();
  const auto until = *restarts->waiting_until();
  for (const auto& row : rows) {
    now = until - row.left;
    EXPECT_EQ(restart_notice_text(*restarts), std::optional<std::string>(row.text));
  }
}

// Each way the user asks for her reloads the waiting pages at once; the
// timer that was set for them then reloads nothing more.
TEST_F(RestartNoticeTest, TheUserAskingForHerReloadsTheWaitingPagesAtOnce) {
  const std::vector<std::pair<const char*, std::function<void(App&)>>> asks = {
      {"Try now", [this](App&) { fakes.tray->choose("try_now"); }},
      {"the notice's text", [this](App&) { fakes.tray->choose("notice"); }},
      {"Show / hide", [this](App&) { fakes.tray->choose("toggle"); }},
      {"a left click on the icon",
       [this](App&) {
         fakes.tray->mouse({platform::TrayIconEvent::Kind::Click, platform::MouseButton::Left,
                            platform::ButtonState::Released});
       }},
      {"a second launch", [](App& a) { on_second_instance(a); }},
  };
  for (const auto& [what, ask] : asks) {
    now += 10min;  // a well page: the wait starts over
    run_scheduled();
    ends_until_a_wait();
    const int companion = reloads("companion"), panel = reloads("panel");
    ask(*app);
    EXPECT_EQ(reloads("companion"), companion + 1) << what;
    EXPECT_EQ(reloads("panel"), panel + 1) << what;
    EXPECT_FALSE(fakes.tray->notice) << what;
    EXPECT_FALSE(restarts->waiting_until()) << what;
    run_scheduled();
    EXPECT_EQ(reloads("companion"), companion + 1) << what << ": the old timer reloaded her again";
  }
}

}  // namespace
}  // namespace mavo
