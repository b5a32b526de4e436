#pragma once
#include "shell/app.h"

namespace mavo {
// Main thread. Tells every page Mavo is quitting, stops the workers in order,
// then the task runtime, and ends the process with code 0.
void quit(App& app);
// A request from the system to end (SIGTERM, SIGINT, SIGHUP), on any thread:
// the same quit, on the main loop. Should that loop be stuck in something
// long, the process ends anyway after a short grace; a second request ends it
// at once.
void quit_on_request(App& app);
}  // namespace mavo
