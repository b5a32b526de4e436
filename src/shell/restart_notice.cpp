/*
 * Keeps a countdown in the tray while a page waits. Each change in the waiting pages starts a new
 * chain of one-shot timers, and the raised turn ends the chain before it. A chain also ends once
 * nothing waits, after clearing the notice.
 */
#include "shell/restart_notice.h"

#include <chrono>

#include "shell/tray.h"

namespace mavo {
namespace {

// The ticker of one wait: a later wait (or none) stops the one before.
struct Ticker {
  unsigned turn = 0;
};

void refresh(App& app, const std::weak_ptr<PageRestarts>& weak, const std::shared_ptr<Ticker>& ticker,
             unsigned turn) {
  auto restarts = weak.lock();
  if (!restarts || turn != ticker->turn) return;
  const auto text = restart_notice_text(*restarts);
  if (auto tray = app.states().get<TrayState>()) (void)tray->notice(text);
  if (!text) return;
  // Again when the count has gone down by one.
  const auto left = *restarts->waiting_until() - restarts->now();
  // With 4.3 s left the text says 5 s and the next refresh comes in 0.3 s; at exactly 4 s it comes
  // after a full second.
  auto next = left % std::chrono::seconds(1);
  if (next <= PageRestarts::Clock::duration::zero()) next += std::chrono::seconds(1);
  app.runtime().after(next, [&app, weak, ticker, turn] {
    app.desktop().post_to_main([&app, weak, ticker, turn] { refresh(app, weak, ticker, turn); });
  });
}

}  // namespace

std::optional<std::string> restart_notice_text(const PageRestarts& restarts) {
  const auto until = restarts.waiting_until();
  if (!until) return std::nullopt;
  const auto left = *until - restarts.now();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(left).count();
  // Rounded up, 1001 ms reads as 2 s; an overdue reload still reads 1 s.
  const long long seconds = ms <= 1000 ? 1 : (ms + 999) / 1000;
  return "Mavo's window stopped; trying again in " + std::to_string(seconds) + " s";
}

void show_restart_waits(App& app, const std::shared_ptr<PageRestarts>& restarts) {
  auto ticker = std::make_shared<Ticker>();
  std::weak_ptr<PageRestarts> weak = restarts;
  // The handler is stored in the restarts themselves, so a shared pointer here would keep them
  // alive forever.
  restarts->set_waiting_handler([&app, weak, ticker] { refresh(app, weak, ticker, ++ticker->turn); });
}

}  // namespace mavo
