#pragma once
#include "shell/app.h"

namespace mavo {
// Main thread, before the first window: a close request hides the window, and
// the companion page hears of every map and unmap of its window, whoever
// caused it, so the avatar never stays paused while shown.
void install_window_handlers(App& app);
}  // namespace mavo
