#include "shell/quit.h"

#include <chrono>
#include <cstdio>
#include <future>
#include <thread>

#include "shell/events.h"

namespace mavo {
namespace {
// A worker stuck in a system call must not keep the user's quit from happening.
constexpr auto kStopLimit = std::chrono::seconds(3);
}  // namespace

void quit(App& app) {
  // The event is posted ahead of the exit, so the pages get it first.
  app.emit(events::kQuitting, nullptr);
  auto stopped = std::make_shared<std::promise<void>>();
  auto done = stopped->get_future();
  // Off the main thread: a worker's stop may wait for work that is posted to it.
  std::thread([&app, stopped] {
    app.workers().stop_all();
    app.runtime().stop();  // last: the workers may still hand it work while they stop
    stopped->set_value();
  }).detach();
  if (done.wait_for(kStopLimit) != std::future_status::ready)
    std::fprintf(stderr, "mavo: quit: a worker did not stop within %lld s; quitting anyway\n",
                 static_cast<long long>(kStopLimit.count()));
  app.desktop().exit(0);
}

}  // namespace mavo
