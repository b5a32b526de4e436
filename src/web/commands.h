#pragma once
#include "platform/services.h"
#include "shell/app.h"

namespace mavo {
// web_fetch, web_fetch_cancel and open_web, on the services' resolver and
// opener. Manages WebState when start-up has not.
void register_web_commands(App& app, const platform::Services& services);
}  // namespace mavo
