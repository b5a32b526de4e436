#pragma once
#include "shell/app.h"

namespace mavo {
// Any thread. Tells every page "mavo://quitting", then ends the process with
// code 0: the one way out, for the tray's Quit and the system's requests.
void quit(App& app);
// A request from the system to end (SIGTERM, SIGINT, SIGHUP), on any thread:
// the same quit. Should the main loop be stuck in something long, the process
// ends anyway after a short grace; a second request ends it at once.
void quit_on_request(App& app);
}  // namespace mavo
