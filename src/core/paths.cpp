#include "core/paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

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
Result<std::string> runtime_dir() {
  std::string dir = env_or("XDG_RUNTIME_DIR", "");
  if (!dir.empty()) return dir;
  return private_runtime_dir("/tmp", ::getuid());
}

Result<std::string> private_runtime_dir(const std::string& base, uid_t uid) {
  const std::string dir = base + "/mavo-" + std::to_string(uid);
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
    return fail("Mavo couldn't make its runtime folder " + dir + ": " + std::strerror(errno) + ".");
  // The lock and the socket go here: a folder someone else made first, or
  // one others may enter, would hand them our single-instance guard.
  struct stat st{};
  if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != uid || (st.st_mode & 077) != 0)
    return fail("The folder " + dir + " belongs to another user or is open to others, so Mavo won't use it. " +
                "Remove it, or set XDG_RUNTIME_DIR.");
  return dir;
}
}  // namespace mavo::paths
