#pragma once
#include <memory>

#include "platform/dialogs.h"
#include "platform/notifier.h"
#include "platform/opener.h"
#include "platform/process.h"
#include "platform/services.h"
#include "platform/shortcuts.h"
#include "shell/app.h"

namespace mavo {

// Registers the shell plugins the pages use, in start-up order: store, SQL,
// global shortcuts, URL opener, notifications, dialogs; then the
// process restart and the window operations (exit is the shell's own). The store and the database live in the XDG folders.
void register_plugins(App& app, const platform::Services& services);

// One registration function a plugin.
void register_shortcut_plugin(App& app, std::shared_ptr<platform::Shortcuts> shortcuts);
void register_opener_plugin(App& app, std::shared_ptr<platform::Opener> opener);
void register_notification_plugin(App& app, std::shared_ptr<platform::Notifier> notifier);
// The dialogs; a save dialog admits its path for the one write of the data export.
void register_dialog_plugin(App& app, std::shared_ptr<platform::Dialogs> dialogs);
void register_window_plugin(App& app);
void register_restart(App& app, std::shared_ptr<platform::ProcessControl> process);

}  // namespace mavo
