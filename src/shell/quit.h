#pragma once
#include <chrono>
#include <mutex>

#include "shell/app.h"

namespace mavo {
// How long a quit waits: a worker stuck in a system call must not keep the
// user's quit from happening, and long work (a download, a keyring prompt)
// gets most of that to end.
struct QuitLimits {
  std::chrono::milliseconds stop{3000};
  std::chrono::milliseconds long_work{2000};
};

// Main thread. Tells every page Mavo is quitting, stops the workers in order,
// waits a little for the runtime's long work, stops the runtime, and ends the
// process with code 0.
void quit(App& app, QuitLimits limits = {});
// A request from the system to end (SIGTERM, SIGINT, SIGHUP), on any thread:
// the same quit, on the main loop. Should that loop be stuck in something
// long, the process ends anyway after a short grace; a second request ends it
// at once.
void quit_on_request(App& app);

// Requests to end from the first moment of a start: one that comes before the
// windows exist is held and answered with quit_on_request once they do, so an
// early SIGTERM is the same orderly quit as a late one.
class EndRequests {
 public:
  // Any thread (the signal watcher's).
  void request();
  // Main thread, once both windows exist: answers a held request and every later one.
  void ready(App& app);

 private:
  std::mutex m_mutex;
  App* m_app = nullptr;
  bool m_held = false;
};
}  // namespace mavo
