#pragma once
#include "shell/app.h"

namespace mavo {
// data_export: the host writes Mavo's data to the file the panel's save dialog
// has just given (plugin:dialog and the SQL plugin must be registered first).
void register_data_commands(App& app);
}  // namespace mavo
