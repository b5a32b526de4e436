#pragma once
#include <optional>
#include <string>

#include "platform/services.h"
#include "shell/app.h"

namespace mavo {
// Main thread. Restores, shows and focuses the panel; with a route, tells the
// panel to go there. A missing panel window is not an error.
void open_panel(App& app, const std::optional<std::string>& route);
// Main thread. The panel's page finished loading, or its web process ended: a
// route asked for while the page could not take it is sent once it has loaded.
void panel_page_loaded(App& app);
void panel_page_ended(App& app);
// A later launch of the program: the panel opens at whatever page it showed.
void on_second_instance(App& app);
void register_panel_commands(App& app, const platform::Services& services);
}  // namespace mavo
