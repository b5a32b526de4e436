#pragma once
// Requests from the system to end the program (SIGTERM, SIGINT, SIGHUP).
#include <functional>

namespace mavo::platform {

// Installs the handlers; on_request then runs on a watcher thread of its own
// for every request that arrives (a signal handler itself can do next to
// nothing). Call once, after the toolkit has started, so that no library
// installs its own handlers over these.
void watch_end_requests(std::function<void()> on_request);

}  // namespace mavo::platform
