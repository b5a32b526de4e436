#pragma once
#include "shell/app.h"

namespace mavo {
// The shell's own plugins: application facts, events between pages, window
// control and process exit.
void register_core_plugins(App& app);
}  // namespace mavo
