#pragma once
#include <optional>

#include "platform/services.h"
#include "shell/app.h"

namespace mavo {
// Managed state, main thread only: what the companion's shape is made from.
struct CompanionShape {
  bool click_through = false;
  std::optional<platform::WindowShape> applied;  // what the window was last given
};

// What a page is told when the window to let clicks through is gone.
inline constexpr const char* kCompanionMissing =
    "Mavo's window could not be found, so click-through was not changed. Restart Mavo and try again.";
// Main thread. Lets clicks through the companion window (or not) and tells
// every page; fails with kCompanionMissing when there is none.
Result<void> set_click_through(App& app, bool enabled);
// Main thread. Shows a hidden companion or hides a shown one, and tells the
// companion page its new visibility.
void toggle_companion(App& app);
// Main thread. Gives the companion window the shape the desktop calls for:
// without a compositing manager, cut to what it paints.
void shape_companion(App& app);
void register_companion_commands(App& app, const platform::Services& services);
}  // namespace mavo
