// Kept apart from the command bodies so that host tests, which bring their own
// store, never link the desktop's one.
#include "net/commands.h"

namespace mavo {

void register_net_commands(App& app) {
  if (!app.states().get<platform::CredentialStore>())
    app.states().manage<platform::CredentialStore>(platform::make_credential_store());
  install_net_commands(app);
}

}  // namespace mavo
