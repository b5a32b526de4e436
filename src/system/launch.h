#pragma once
// Starting Ollama and opening the user's approved applications: the only two
// ways the pages can make the host start a program, each under a fixed rule.
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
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

// How long a started server is watched: one that ends within it is reported
// with why, rather than left for the page to wait on.
inline constexpr std::chrono::milliseconds kOllamaWatch{3000};

// What starting Ollama keeps from one start to the next.
struct OllamaStarts {
  std::chrono::milliseconds watch = kOllamaWatch;  // shortened by tests
  std::mutex mutex;                                // one start at a time
  std::shared_ptr<const std::atomic<bool>> running;  // the server last started, while it runs
};

// True when a server program was found and started, false when none was found.
// The server started is noted in run_state() for a restart to hand on.
// A server that ends while it is watched fails the start with one sentence on
// how it ended and the last line it wrote; while the one started last still
// runs, no other is started (it could only fail on the same address). With
// look_only nothing is started: the answer only tells whether one is there,
// so a page can offer "Start" for an installed Ollama and "Get" for a missing
// one. Blocks for up to starts.watch.
Result<bool> ollama_start(platform::Launcher& launcher, OllamaStarts& starts, const std::string& path_env,
                          bool look_only = false);

// The settings object as the store holds it (key "settings"), or the store's error.
using SettingsReader = std::function<Result<json>()>;

Result<void> launch_approved_app(platform::Launcher& launcher, const SettingsReader& settings,
                                 const std::string& path);

// The name an app chosen for the approved list goes by: a desktop entry's own
// Name ("Calculator", not "org.gnome.Calculator.desktop"), else the file name.
std::string app_display_name(const platform::Launcher& launcher, const std::string& path);

// The settings as the app's store plugin holds them, or its error.
SettingsReader store_settings_reader(App& app);

// ollama_start and launch_approved_app on the services' launcher, reading the
// approved list through settings (by default the store's own instance).
// handed_server: the server a crashed run started and handed on, true while
// it runs; no other is started meanwhile.
void register_launch_commands(App& app, const platform::Services& services,
                              std::shared_ptr<const std::atomic<bool>> handed_server = nullptr);
void register_launch_commands(App& app, const platform::Services& services, SettingsReader settings,
                              std::shared_ptr<const std::atomic<bool>> handed_server = nullptr);

}  // namespace mavo
