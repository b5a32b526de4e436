#pragma once
// The companion's first picture, painted by the host itself: on a start that
// shows her, the window is sized, stacked and placed as her page would place
// it (at her first place when she has none yet) and shown at once with the
// poster under the page, long before the web process has drawn anything. The
// page says when it draws her itself.
#include <optional>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "platform/platform.h"
#include "platform/screen.h"

namespace mavo {

class App;
class Assets;

// What of the stored settings decides how the companion starts; anything
// missing or of the wrong kind reads as its default.
struct StartView {
  bool onboarded = false;
  bool compact = false;
  double scale = 1;  // 0.5 to 2
  bool always_on_top = true;
  std::optional<platform::Point> position;  // physical pixels
};
StartView read_start_view(const json& settings);

// The companion window's size for those settings, logical pixels.
platform::Size companion_size(const StartView& view);

// Where the poster lands in a window of that size: kept whole, centred at the
// bottom of the character's area (below the bubble's room unless compact).
platform::Rect poster_place(platform::Size window, bool compact, platform::Size picture);

// Where she stands before the user has put her anywhere, as her page places
// her: on the bottom of the work area, near its right edge (physical pixels).
platform::Point first_place(const platform::Rect& work_area, platform::Size window);

// Main thread, once the windows exist: shows the companion with the poster
// when the settings say a start shows her, and decides when the other pages
// load (after her first 3D frame; on a first run, once her page has loaded).
void start_companion(App& app, const Assets& assets);

// Registers `companion_drawn` {part}: "poster" once the page's own poster is
// on screen (the host's may go), "frame" once the first 3D frame is.
void register_start_commands(App& app);

}  // namespace mavo
