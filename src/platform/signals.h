#pragma once
// Requests from the system to end the program (SIGTERM, SIGINT, SIGHUP).
#include <functional>

namespace mavo::platform {

// Installs the handlers, then lets the signals through should they be
// blocked (the launcher holds them back while the host loads, so that one sent
// meanwhile waits here); on_request then runs on a watcher thread of its own
// for every request that arrives (a signal handler itself can do next to
// nothing). Call once, first thing in the program, so that no request meets
// the signal's default action while the program starts (neither GTK nor
// WebKit installs handlers of its own for these signals).
void watch_end_requests(std::function<void()> on_request);

}  // namespace mavo::platform
