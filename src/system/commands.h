#pragma once
#include "platform/services.h"
#include "shell/app.h"

namespace mavo {
// system_info, process_memory, fullscreen_busy, system_gl_renderer (none of
// them ever fails) and capture_screen, on the services' probe, foreground
// watcher and grabber.
void register_system_commands(App& app, const platform::Services& services);
}  // namespace mavo
