// A page whose web process ended is reloaded after a growing wait and told,
// once its load has finished, that it was restarted.
#include <gtest/gtest.h>

#include <algorithm>

#include "shell/events.h"
#include "shell/page_restart.h"
#include "support/shell_fixture.h"

namespace mavo {
namespace {

using namespace std::chrono_literals;
using Clock = RestartBackoff::Clock;

TEST(RestartBackoff, GrowsWhileThePageKeepsEndingAndStartsOverOnceItRan) {
  struct Step {
    Clock::duration ended_after_reload;  // how long the page ran since its last reload
    Clock::duration wait;
  } steps[] = {
      {0s, 0s},     // the first end: reloaded at once
      {2s, 1s},     // ends again soon after: the wait grows
      {0s, 2s},
      {59s, 4s},
      {3s, 8s},
      {61s, 0s},    // ran for more than a minute: well again
      {1s, 1s},
  };
  RestartBackoff backoff;
  Clock::time_point reloaded = Clock::time_point() + 1h;
  for (const auto& step : steps) {
    const auto wait = backoff.next(reloaded + step.ended_after_reload);
    EXPECT_EQ(wait, step.wait);
    reloaded += step.ended_after_reload + wait;
  }
}

TEST(RestartBackoff, NeverWaitsLongerThanFiveMinutes) {
  RestartBackoff backoff;
  Clock::time_point t;
  Clock::duration wait{};
  for (int i = 0; i < 40; ++i) {
    wait = backoff.next(t);
    t += wait;
  }
  EXPECT_EQ(wait, RestartBackoff::kLongest);
}

class PageRestartTest : public test_support::ShellFixture {
 protected:
  void SetUp() override {
    ShellFixture::SetUp();
    restarts = std::make_unique<PageRestarts>(
        *app, [this](Clock::duration wait, std::function<void()> task) { scheduled.emplace_back(wait, std::move(task)); },
        [this] { return now; });
    desktop.set_crash_handler([this](platform::WebWindow& w, const std::string& why) { restarts->ended(w, why); });
    desktop.set_load_handler([this](platform::WebWindow& w) { restarts->loaded(w); });
  }

  // Lets the scheduled reloads run, as their timers would.
  void run_scheduled() {
    auto tasks = std::move(scheduled);
    scheduled.clear();
    for (auto& [wait, task] : tasks) task();
    desktop.pump();
  }

  int reloads(const std::string& label) {
    const auto& calls = desktop.fake(label)->calls;
    return static_cast<int>(std::count(calls.begin(), calls.end(), "reload"));
  }
  int told_restarted(const std::string& label) { return times_told(label, events::kRestarted); }

  Clock::time_point now = Clock::time_point() + 1h;
  std::vector<std::pair<Clock::duration, std::function<void()>>> scheduled;
  std::unique_ptr<PageRestarts> restarts;
};

TEST_F(PageRestartTest, BothPagesOfTheSharedProcessComeBackAndEachIsToldOnce) {
  desktop.loaded("companion");  // an ordinary load says nothing
  desktop.crash("companion");
  desktop.crash("panel", "exceeded its memory limit");
  ASSERT_EQ(scheduled.size(), 2u);
  EXPECT_EQ(scheduled[0].first, 0s);
  EXPECT_EQ(scheduled[1].first, 0s);
  EXPECT_EQ(reloads("companion"), 0);  // nothing happens before the wait is over
  run_scheduled();
  EXPECT_EQ(reloads("companion"), 1);
  EXPECT_EQ(reloads("panel"), 1);
  EXPECT_EQ(told_restarted("companion"), 0);  // not before the new page has loaded
  desktop.loaded("companion");
  desktop.loaded("panel");
  desktop.loaded("companion");  // a later load is an ordinary one
  desktop.pump();
  EXPECT_EQ(told_restarted("companion"), 1);
  EXPECT_EQ(told_restarted("panel"), 1);
}

TEST_F(PageRestartTest, APageThatEndsRightAfterEachReloadWaitsLongerEachTime) {
  std::vector<Clock::duration> waits;
  for (int i = 0; i < 4; ++i) {
    desktop.crash("companion");
    ASSERT_EQ(scheduled.size(), 1u);
    waits.push_back(scheduled[0].first);
    now += scheduled[0].first + 100ms;
    run_scheduled();
  }
  EXPECT_EQ(waits, (std::vector<Clock::duration>{0s, 1s, 2s, 4s}));
  EXPECT_EQ(reloads("companion"), 4);
  EXPECT_EQ(reloads("panel"), 0);
}

}  // namespace
}  // namespace mavo
