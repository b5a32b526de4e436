#pragma once
// XDG folders of the program. Tests point them at a temporary folder through
// the usual environment variables.
#include <string>

namespace mavo::paths {
std::string app_data_dir();    // $XDG_DATA_HOME/app.mavo.companion: settings.json, models/whisper
std::string app_config_dir();  // $XDG_CONFIG_HOME/app.mavo.companion: mavo.db
std::string webview_dir();     // web-view storage (localStorage) below the data folder
std::string runtime_dir();     // $XDG_RUNTIME_DIR: the single-instance lock and socket
}  // namespace mavo::paths
