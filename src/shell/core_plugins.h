#pragma once
#include "shell/app.h"

namespace mavo {
// The shell's own plugins: application facts, events between pages and process
// exit. Window control lives with the other plugins (plugins/window_plugin.cpp).
void register_core_plugins(App& app);
}  // namespace mavo
