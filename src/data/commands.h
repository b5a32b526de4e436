#pragma once
#include <chrono>

#include "shell/app.h"

namespace mavo {

struct DataExportLimits {
  // How long an export asked for at a start waits for the pages to migrate
  // the database before it says it cannot be read yet.
  std::chrono::milliseconds migration_wait = std::chrono::seconds(30);
};

// data_export: the host writes Mavo's data to the file the panel's save dialog
// has just given (plugin:dialog and the SQL plugin must be registered first).
void register_data_commands(App& app, DataExportLimits limits = {});

}  // namespace mavo
