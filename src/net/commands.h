#pragma once
#include <memory>

#include "platform/services.h"
#include "shell/app.h"

namespace mavo {
// The gateway and vault commands: http_stream, http_cancel, secret_set,
// secret_status, secret_delete, on the services' credential store. Needs
// NetState managed.
void register_net_commands(App& app, const platform::Services& services);
}  // namespace mavo
