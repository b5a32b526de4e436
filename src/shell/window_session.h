#pragma once
// What a start after a crash brings back of the windows: whether the panel
// was open, where it stood and which of its pages it showed. The companion
// places and shows itself from the settings, as on any start; a drag of hers
// that ended just before the crash, which her page may not have stored yet,
// is stored first.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "platform/process.h"

namespace mavo {
class StoreState;
}

namespace mavo {

struct WindowsNote {
  bool panel_shown = false;
  std::optional<platform::Point> panel_position;  // physical pixels
  std::string panel_route;                        // a route of the panel's page, its query dropped; empty: none
  std::optional<platform::Point> companion_dragged_to;  // physical pixels: where the pointer last carried her
  std::int64_t companion_dragged_at_ms = 0;              // monotonic clock
  bool operator==(const WindowsNote&) const = default;
};

// Where the pointer last carried the companion, and when (monotonic ms).
struct CompanionDrag {
  platform::Point at;
  std::int64_t at_ms = 0;
};

// Main thread. The windows as they are now, as text for a later start.
std::string note_windows(platform::Desktop& desktop, const std::optional<CompanionDrag>& drag = std::nullopt);
// What note_windows wrote; nothing for anything else.
std::optional<WindowsNote> read_windows_note(std::string_view text);

// What a start after a crash brings back of the windows (an empty note when
// the crashed run left none that can be read); nothing on an ordinary start.
std::optional<WindowsNote> windows_after_crash(const std::optional<platform::CrashRestart>& restart);

// The panel's page as the note left it: url with the noted route after "#".
std::string noted_panel_url(const std::string& url, const WindowsNote& note);
// Her page stores a place 400 ms after the last move, so a drag that ended
// this shortly before the crash may be lost with it; one longer ago is stored.
inline constexpr std::int64_t kUnstoredDragMs = 30'000;
// Before the pages load: a drag of the companion's that ended less than
// kUnstoredDragMs before now_ms (monotonic) is stored as her place.
void keep_noted_drag(StoreState& store, const WindowsNote& note, std::int64_t now_ms);

// Main thread, once the windows exist: the panel stands where it stood.
void place_noted_panel(platform::Desktop& desktop, const WindowsNote& note);
// Main thread, once the companion's page has come up: the panel opens again
// when it was open.
void reopen_noted_panel(platform::Desktop& desktop, const WindowsNote& note);

}  // namespace mavo
