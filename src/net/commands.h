#pragma once
#include "shell/app.h"

namespace mavo {
// The gateway and vault commands: http_stream, http_cancel, secret_set,
// secret_status, secret_delete.
void register_net_commands(App& app);
}  // namespace mavo
