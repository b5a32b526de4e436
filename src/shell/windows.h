#pragma once
#include "shell/app.h"

namespace mavo {
// Main thread, before the first window: a close request hides the window; the
// companion page hears of every map and unmap of its window, whoever caused
// it, so the avatar never stays paused while shown; a page whose web process
// ended is reloaded (see page_restart.h); and every page that finished
// loading hears whether the tray icon is shown.
void install_window_handlers(App& app);
}  // namespace mavo
