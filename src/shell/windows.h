#pragma once
#include <optional>

#include "core/run_state.h"
#include "shell/app.h"
#include "shell/window_session.h"

namespace mavo {
// Main thread, before the first window: a close request hides the window; the
// companion page hears of every map and unmap of its window, whoever caused
// it, so the avatar never stays paused while shown; a page whose web process
// ended is reloaded (see page_restart.h); every page that finished loading
// hears whether the tray icon is shown; and the windows are noted as they
// change, for a start after a crash. after_crash is what such a start brings
// back (nothing on an ordinary start): both pages are told they restarted,
// and the panel opens again once the companion's page has come up. run is
// told when the run has come up and what to bring back after a crash.
void install_window_handlers(App& app, std::optional<WindowsNote> after_crash = std::nullopt,
                             RunState& run = run_state());
}  // namespace mavo
