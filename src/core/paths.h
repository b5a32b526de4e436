#pragma once
// XDG folders of the program. Tests point them at a temporary folder through
// the usual environment variables.
#include <string>
#include <sys/types.h>

#include "core/result.h"

namespace mavo::paths {
std::string app_data_dir();    // $XDG_DATA_HOME/app.mavo.companion: settings.json, models/whisper
std::string app_config_dir();  // $XDG_CONFIG_HOME/app.mavo.companion: mavo.db
std::string webview_dir();     // web-view storage (localStorage) below the data folder
// $XDG_RUNTIME_DIR: the single-instance lock and socket. Without it, a
// folder of our own under /tmp, refused when another user could reach it.
Result<std::string> runtime_dir();
// base/mavo-<uid>, made 0700 when missing; refused unless it is a real
// folder owned by uid and closed to everyone else.
Result<std::string> private_runtime_dir(const std::string& base, uid_t uid);
}  // namespace mavo::paths
