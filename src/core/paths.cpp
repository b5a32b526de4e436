#include "core/paths.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace mavo::paths {
namespace {
constexpr const char* kAppId = "app.mavo.companion";

std::string env_or(const char* name, const std::string& fallback) {
  const char* v = std::getenv(name);
  return v && *v == '/' ? std::string(v) : fallback;  // XDG: relative values are ignored
}
std::string home() {
  const char* h = std::getenv("HOME");
  return h && *h ? h : "/tmp";
}
}  // namespace

std::string app_data_dir() { return env_or("XDG_DATA_HOME", home() + "/.local/share") + "/" + kAppId; }
std::string app_config_dir() { return env_or("XDG_CONFIG_HOME", home() + "/.config") + "/" + kAppId; }
std::string webview_dir() { return app_data_dir() + "/webview"; }
std::string runtime_dir() {
  std::string dir = env_or("XDG_RUNTIME_DIR", "");
  if (!dir.empty()) return dir;
  dir = "/tmp/mavo-" + std::to_string(::getuid());
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  std::filesystem::permissions(dir, std::filesystem::perms::owner_all, ec);
  return dir;
}
}  // namespace mavo::paths
