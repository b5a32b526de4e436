#include "shell/quit.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "shell/events.h"

namespace mavo {
namespace {
// Settings are written whole and atomically and the database keeps a journal,
// so ending without the main loop loses nothing that was saved.
constexpr auto kGrace = std::chrono::milliseconds(1200);
}  // namespace

void quit(App& app) {
  app.emit(events::kQuitting, nullptr);
  app.desktop().exit(0);
}

void quit_on_request(App& app) {
  static std::atomic<bool> asked{false};
  if (asked.exchange(true)) std::_Exit(0);
  quit(app);
  std::thread([] {
    std::this_thread::sleep_for(kGrace);
    std::_Exit(0);
  }).detach();
}

}  // namespace mavo
