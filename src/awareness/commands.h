#pragma once
#include "platform/services.h"
#include "shell/app.h"

namespace mavo {
// awareness_set and the "mavo://foreground" events, on the services'
// foreground watcher; the watcher is stopped with the other workers at quit.
void register_awareness_commands(App& app, const platform::Services& services);
}  // namespace mavo
