#pragma once
// While a page waits to be reloaded after its web process ended, the tray
// says so where the user looks (its tooltip and the top of its menu),
// counting the seconds down, and offers "Try now".
#include <memory>
#include <optional>
#include <string>

#include "shell/app.h"
#include "shell/page_restart.h"

namespace mavo {

// The tray's notice item that reloads the waiting pages at once.
inline constexpr const char* kTryNowItem = "try_now";

// What the tray says while a page waits, seconds_left rounded up; nullopt when none waits.
std::optional<std::string> restart_notice_text(const PageRestarts& restarts);

// Main thread, once: keeps the tray's notice in step with the waiting pages,
// on the runtime's timers.
void show_restart_waits(App& app, const std::shared_ptr<PageRestarts>& restarts);

}  // namespace mavo
