#pragma once
#include <optional>
#include <vector>

#include "platform/services.h"
#include "shell/app.h"

namespace mavo {
// Managed state, main thread only: what the companion's shape is made from.
struct CompanionShape {
  bool click_through = false;
  std::optional<std::vector<platform::Rect>> drawn;
  std::optional<platform::WindowShape> applied;  // what the window was last given
};

// Main thread. Lets clicks through the companion window (or not) and tells
// every page; fails with "companion window missing" when there is none.
Result<void> set_click_through(App& app, bool enabled);
// Main thread. Shows a hidden companion or hides a shown one, and tells the
// companion page its new visibility.
void toggle_companion(App& app);
// Main thread. What the companion's page draws, for the shape the window is cut
// to where that is wanted; answers whether it is.
Result<bool> set_companion_drawn_area(App& app, std::vector<platform::Rect> drawn);
void register_companion_commands(App& app, const platform::Services& services);
}  // namespace mavo
