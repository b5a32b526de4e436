#pragma once
#include "shell/app.h"

namespace mavo {
// Registers the shell plugins the pages use, in start-up order: store, SQL,
// global shortcuts, URL opener, notifications, dialogs, file system.
void register_plugins(App& app);
}  // namespace mavo
