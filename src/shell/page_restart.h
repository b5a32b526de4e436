#pragma once
// A page whose web process ended (a GL driver fault, say) keeps its last frame
// and answers nothing: the window is reloaded, after a wait that grows while
// the page keeps ending soon after each reload, and the reloaded page is told
// that it was restarted.
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "shell/app.h"

namespace mavo {

// How long to wait before reloading a page whose web process ended.
class RestartBackoff {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr Clock::duration kFirstRetry = std::chrono::seconds(1);
  static constexpr Clock::duration kLongest = std::chrono::minutes(5);
  // A page that ran this long after its reload is well again.
  static constexpr Clock::duration kSettled = std::chrono::minutes(1);

  // At once the first time; then 1 s, 2 s, 4 s ... up to five minutes while
  // each end comes within a minute of the reload before it.
  Clock::duration next(Clock::time_point ended_at);
  // The page was reloaded sooner than next said (the user asked for her).
  void reloaded(Clock::time_point at) { m_reloaded_at = at; }

 private:
  std::optional<Clock::time_point> m_reloaded_at;
  int m_strikes = 0;
};

// Reloads ended pages and tells each reloaded page once, with the event
// "mavo://restarted", when its load has finished. A page that waits to be
// reloaded is reloaded at once when the user asks for her. Main thread.
class PageRestarts {
 public:
  using Clock = RestartBackoff::Clock;
  using Schedule = std::function<void(Clock::duration, std::function<void()>)>;
  PageRestarts(App& app, Schedule schedule, std::function<Clock::time_point()> now);

  void ended(platform::WebWindow& window, const std::string& reason);
  void loaded(platform::WebWindow& window);
  // The page of that window is told, once its next load has finished, that it
  // was restarted: the whole program started again after a crash.
  void tell_when_loaded(const std::string& label);

  // When the soonest of the pages that wait will be reloaded; nullopt while
  // none waits (a first end is reloaded at once, without a wait).
  std::optional<Clock::time_point> waiting_until() const;
  // Every page that waits is reloaded now.
  void try_now();
  // handler runs whenever a page starts or stops waiting.
  void set_waiting_handler(std::function<void()> handler) { m_on_waiting = std::move(handler); }
  Clock::time_point now() const { return m_now(); }

 private:
  struct Waiting {
    Clock::time_point until;
    unsigned turn = 0;  // a timer of an earlier end, or one overtaken by try_now, finds another turn
  };
  void reload(const std::string& label);
  void due(const std::string& label, unsigned turn);

  App& m_app;
  Schedule m_schedule;
  std::function<Clock::time_point()> m_now;
  std::map<std::string, RestartBackoff> m_backoff;
  std::map<std::string, Waiting> m_waiting;
  std::set<std::string> m_reloading;
  std::function<void()> m_on_waiting;
  unsigned m_turns = 0;
};

// Main thread. The user asked for her (the tray, a shortcut, a second
// launch): a page that waits to be reloaded is reloaded now.
void try_pages_now(App& app);

// The restarts of the running program: on the runtime's timers and the steady clock.
std::shared_ptr<PageRestarts> make_page_restarts(App& app);

}  // namespace mavo
