#include "shell/quit.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <thread>

#include "core/log.h"
#include "core/run_state.h"
#include "shell/events.h"

namespace mavo {
namespace {
// A system request is answered within two seconds whatever the main loop is
// doing. Settings are written whole and atomically and the database keeps a
// journal, so ending without the loop loses nothing that was saved.
constexpr auto kRequestGrace = std::chrono::milliseconds(1500);

void end_after_grace() {
  std::thread([] {
    std::this_thread::sleep_for(kRequestGrace);
    std::_Exit(0);
  }).detach();
}
}  // namespace

void quit(App& app, QuitLimits limits) {
  // Whatever fails from here on, the user asked to quit: no start again.
  run_state().quitting();
  // The event is posted ahead of the exit, so the pages get it first.
  app.emit(events::kQuitting, nullptr);
  auto stopped = std::make_shared<std::promise<void>>();
  auto done = stopped->get_future();
  // Off the main thread: a worker's stop may wait for work that is posted to it.
  const auto long_deadline = std::chrono::steady_clock::now() + limits.long_work;
  std::thread([&app, stopped, long_deadline] {
    app.workers().stop_all();
    // What still waits never starts now (a keyring read would prompt as Mavo ends).
    app.runtime().stop_long();
    if (!app.runtime().wait_long(long_deadline)) {
      std::string names;
      for (const auto& name : app.runtime().long_running()) names += (names.empty() ? "" : ", ") + name;
      log_error("quit", "still running: " + names + "; quitting anyway");
    }
    app.runtime().stop();  // last: the workers and the long work may still hand it work while they end
    stopped->set_value();
  }).detach();
  if (done.wait_for(limits.stop) != std::future_status::ready)
    log_error("quit", "a worker did not stop within " + std::to_string(limits.stop.count()) + " ms; quitting anyway");
  app.desktop().exit(0);
}

void quit_on_request(App& app) {
  run_state().quitting();
  static std::atomic<bool> asked{false};
  if (asked.exchange(true)) std::_Exit(0);
  app.desktop().post_to_main([&app] { quit(app); });
  end_after_grace();
}

void EndRequests::request() {
  run_state().quitting();
  std::lock_guard lock(m_mutex);
  if (m_app) return quit_on_request(*m_app);
  // Nothing is open yet that a quit would close; the grace still holds
  // should the start never get as far as its windows.
  if (m_held) std::_Exit(0);
  m_held = true;
  end_after_grace();
}

void EndRequests::ready(App& app) {
  std::lock_guard lock(m_mutex);
  m_app = &app;
  if (m_held) quit_on_request(app);
}

}  // namespace mavo
