#include "system/launch.h"

#include <algorithm>
#include <cstdlib>
#include <optional>

#include "plugins/store.h"

namespace mavo {
namespace {

bool iequals(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

std::string lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

std::vector<std::string> ollama_folders(const std::string& path_env) {
  std::vector<std::string> folders;
  auto add = [&folders](std::string dir) {
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    if (dir.empty() || dir[0] != '/') return;
    if (std::find(folders.begin(), folders.end(), dir) == folders.end()) folders.push_back(dir);
  };
  size_t start = 0;
  while (start <= path_env.size()) {
    size_t end = path_env.find(':', start);
    if (end == std::string::npos) end = path_env.size();
    add(path_env.substr(start, end - start));
    start = end + 1;
  }
  for (const char* usual : {"/usr/local/bin", "/usr/bin", "/opt/ollama/bin"}) add(usual);
  return folders;
}

Result<bool> ollama_start(platform::Launcher& launcher, const std::string& path_env, bool look_only) {
  for (const auto& dir : ollama_folders(path_env)) {
    std::string candidate = dir + "/ollama";
    if (launcher.kind(candidate) != platform::FileKind::Regular || !launcher.executable(candidate)) continue;
    if (look_only) return true;
    if (auto started = launcher.spawn_detached(candidate, {"serve"}); !started)
      return fail("Couldn't start Ollama: " + started.error().message);
    return true;
  }
  return false;
}

Result<void> launch_approved_app(platform::Launcher& launcher, const SettingsReader& settings,
                                 const std::string& path) {
  auto stored = settings();
  if (!stored) return stored.error();
  const json& root = stored.value();
  static const json::json_pointer apps_at("/tools/approvedApps");
  // The match ignores case, as the list's paths were chosen on a system where
  // case does not count; what runs is the file the user approved, never the
  // requested spelling (another file on a case-sensitive system).
  std::optional<std::string> approved;
  if (root.is_object() && root.contains(apps_at) && root[apps_at].is_array()) {
    for (const auto& entry : root[apps_at])
      if (!approved && entry.is_object() && entry.contains("path") && entry["path"].is_string() &&
          iequals(entry["path"].get<std::string>(), path))
        approved = entry["path"].get<std::string>();
  }
  if (!approved) return fail("That app isn't in your approved list.", 403);
  const std::string& app = *approved;

  // Desktop entries take the place of shortcuts here, executables that of .exe files.
  const std::string name = lower(app);
  const bool desktop_entry = name.ends_with(".desktop");
  const auto kind = launcher.kind(app);
  if (!desktop_entry && kind == platform::FileKind::Regular && !launcher.executable(app))
    return fail("Only .exe or shortcut (.lnk) files can be approved.", 400);
  if (kind != platform::FileKind::Regular) return fail("The approved app was not found at its saved location.", 404);
  return desktop_entry ? launcher.open_desktop_entry(app) : launcher.spawn_detached(app, {});
}

SettingsReader store_settings_reader(App& app) {
  return [&app]() -> Result<json> {
    auto store = app.states().get<StoreState>();
    if (!store) return fail("The settings store isn't open.");
    return store->value_at("/settings");
  };
}

void register_launch_commands(App& app, const platform::Services& services) {
  register_launch_commands(app, services, store_settings_reader(app));
}

void register_launch_commands(App& app, const platform::Services& services, SettingsReader settings) {
  auto launcher = services.launcher;
  app.dispatcher().set_sync("ollama_start", [launcher](const Args& args, CommandContext&) -> CallResult {
    const char* path = std::getenv("PATH");
    const bool look_only = args.has("lookOnly") && args.boolean("lookOnly");
    auto started = ollama_start(*launcher, path ? path : "", look_only);
    if (!started) return started.error();
    return Reply{started.value()};
  });
  app.dispatcher().set_sync("launch_approved_app",
                            [launcher, settings](const Args& args, CommandContext&) -> CallResult {
                              auto done = launch_approved_app(*launcher, settings, args.text("path"));
                              if (!done) return done.error();
                              return Reply{};
                            });
}

}  // namespace mavo
