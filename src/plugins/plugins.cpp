/*
 * Hands the platform services out to the plugins that use them, while the store, SQL and window
 * plugins get the app alone.
 */
#include "plugins/plugins.h"

#include "plugins/sql.h"
#include "plugins/store.h"

namespace mavo {

void register_plugins(App& app, const platform::Services& services) {
  register_store_plugin(app);
  register_sql_plugin(app);
  register_shortcut_plugin(app, services.shortcuts);
  register_opener_plugin(app, services.opener);
  register_notification_plugin(app, services.notifier);
  // Besides adding its operations, this starts the background sweep of leftover temporaries.
  register_dialog_plugin(app, services.dialogs);
  register_restart(app, services.process);
  register_window_plugin(app);
}

void register_restart(App& app, std::shared_ptr<platform::ProcessControl> process) {
  // The handler keeps its own share of process, so it does not depend on the caller's.
  app.plugins().add("process", "restart", [process](const json&, CommandContext&) -> CallResult {
    // Answers only when the restart failed: a new program has taken over otherwise.
    auto restarted = process->restart();
    if (!restarted) return restarted.error();
    return Reply{};
  });
}

}  // namespace mavo
