/*
 * Brings back a page whose web process ended and tells it so. Each end asks that label's backoff
 * for a wait and schedules a task, which posts to the main thread before it touches any state.
 * There the window is reloaded, and its finished load sends the event once. The waiting map holds
 * the reloads still due, the reloading set the loads to announce.
 */
#include "shell/page_restart.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>

#include "core/log.h"
#include "shell/events.h"

namespace mavo {
namespace {

// The time of day, to the millisecond, so that the line can be set beside a check's own.
std::string clock_time() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm local{};
  localtime_r(&seconds, &local);
  char text[32];
  const std::size_t n = std::strftime(text, sizeof text, "%H:%M:%S", &local);
  std::snprintf(text + n, sizeof text - n, ".%03d", static_cast<int>(ms));
  return text;
}

}  // namespace

// An end at 0 s gives no wait; one at 10 s waits 1 s, so the reload counts as made at 11 s; one at
// 20 s waits 2 s. A later end at 82 s, a full minute after the reload at 22 s, starts over without
// a wait.
RestartBackoff::Clock::duration RestartBackoff::next(Clock::time_point ended_at) {
  const bool settled = !m_reloaded_at || ended_at - *m_reloaded_at >= kSettled;
  m_strikes = settled ? 0 : m_strikes + 1;
  Clock::duration wait = Clock::duration::zero();
  if (m_strikes > 0) {
    wait = kFirstRetry;
    // Stops doubling at the limit, so many strikes cannot overflow: the ninth waits 256 s, the
    // tenth 300 s instead of 512 s.
    for (int i = 1; i < m_strikes && wait < kLongest; ++i) wait *= 2;
    wait = std::min(wait, kLongest);
  }
  // Counted from the planned reload, or a wait of over a minute would itself pass for a settled
  // run.
  m_reloaded_at = ended_at + wait;
  return wait;
}

PageRestarts::PageRestarts(App& app, Schedule schedule, std::function<Clock::time_point()> now)
    : m_app(app), m_schedule(std::move(schedule)), m_now(std::move(now)) {}

void PageRestarts::ended(platform::WebWindow& window, const std::string& reason) {
  const std::string label = window.label();
  const auto now = m_now();
  const auto wait = m_backoff[label].next(now);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(wait).count();
  log_error("web view", "the " + label + " page's web process " + reason + " at " + clock_time() + "; reloading it in " +
                            std::to_string(ms) + " ms");
  // Turn 0 means no wait; real turns start at 1.
  unsigned turn = 0;
  if (wait > Clock::duration::zero()) {
    turn = ++m_turns;
    m_waiting[label] = Waiting{now + wait, turn};
    if (m_on_waiting) m_on_waiting();
  }
  m_schedule(wait, [this, label, turn] { m_app.desktop().post_to_main([this, label, turn] { due(label, turn); }); });
}

void PageRestarts::due(const std::string& label, unsigned turn) {
  if (turn == 0) return reload(label);  // a first end, reloaded without a wait
  auto it = m_waiting.find(label);
  if (it == m_waiting.end() || it->second.turn != turn) return;
  m_waiting.erase(it);
  reload(label);
  if (m_on_waiting) m_on_waiting();
}

void PageRestarts::reload(const std::string& label) {
  auto* w = m_app.desktop().window(label);
  if (!w) return;
  // Only marked loads are announced, so an ordinary load sends no event.
  m_reloading.insert(label);
  w->reload();
}

std::optional<PageRestarts::Clock::time_point> PageRestarts::waiting_until() const {
  std::optional<Clock::time_point> soonest;
  for (const auto& [label, waiting] : m_waiting)
    if (!soonest || waiting.until < *soonest) soonest = waiting.until;
  return soonest;
}

void PageRestarts::try_now() {
  if (m_waiting.empty()) return;
  const auto now = m_now();
  // Emptied before any reload, so the timers still pending find no entry and do not reload again.
  auto waiting = std::move(m_waiting);
  m_waiting.clear();
  for (const auto& [label, w] : waiting) {
    log_error("web view", "the " + label + " page is reloaded now, as the user asked for her");
    // Moves only the reload time; the strikes stay, so another early end still waits longer.
    m_backoff[label].reloaded(now);
    reload(label);
  }
  if (m_on_waiting) m_on_waiting();
}

void PageRestarts::tell_when_loaded(const std::string& label) { m_reloading.insert(label); }

void PageRestarts::loaded(platform::WebWindow& window) {
  if (m_reloading.erase(window.label()) == 0) return;
  m_app.emit(events::kRestarted, nullptr, window.label());
}

void try_pages_now(App& app) {
  if (auto restarts = app.states().get<PageRestarts>()) restarts->try_now();
}

std::shared_ptr<PageRestarts> make_page_restarts(App& app) {
  return std::make_shared<PageRestarts>(
      app,
      [&app](PageRestarts::Clock::duration wait, std::function<void()> task) {
        app.runtime().after(wait, std::move(task));
      },
      [] { return PageRestarts::Clock::now(); });
}

}  // namespace mavo
