#pragma once
// Starting Ollama and opening the user's approved applications: the only two
// ways the pages can make the host start a program, each under a fixed rule.
#include <functional>
#include <string>
#include <vector>

#include "core/json.h"
#include "platform/launcher.h"
#include "platform/services.h"
#include "shell/app.h"

namespace mavo {

// Where Ollama is looked for: the absolute entries of PATH, in order, then the
// usual install folders. Relative entries are skipped so that the working
// folder can never supply the program.
std::vector<std::string> ollama_folders(const std::string& path_env);

// True when a server program was found and started, false when none was found.
// With look_only nothing is started: the answer only tells whether one is there,
// so a page can offer "Start" for an installed Ollama and "Get" for a missing one.
Result<bool> ollama_start(platform::Launcher& launcher, const std::string& path_env, bool look_only = false);

// The settings object as the store holds it (key "settings"), or the store's error.
using SettingsReader = std::function<Result<json>()>;

Result<void> launch_approved_app(platform::Launcher& launcher, const SettingsReader& settings,
                                 const std::string& path);

// The settings as the app's store plugin holds them, or its error.
SettingsReader store_settings_reader(App& app);

// ollama_start and launch_approved_app on the services' launcher, reading the
// approved list through settings (by default the store's own instance).
void register_launch_commands(App& app, const platform::Services& services);
void register_launch_commands(App& app, const platform::Services& services, SettingsReader settings);

}  // namespace mavo
