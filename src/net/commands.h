#pragma once
#include <memory>

#include "platform/credential_store.h"
#include "shell/app.h"

namespace mavo {
// The gateway and vault commands: http_stream, http_cancel, secret_set,
// secret_status, secret_delete, on the system's credential store.
void register_net_commands(App& app);

// The same commands on the credential store already managed by the app
// (tests manage a fake one). Needs NetState managed as well.
void install_net_commands(App& app);
}  // namespace mavo
