#pragma once
// What a start after a crash brings back of the windows: whether the panel
// was open, where it stood and which of its pages it showed. The companion
// places and shows itself from the settings, as on any start.
#include <optional>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "platform/process.h"

namespace mavo {

struct WindowsNote {
  bool panel_shown = false;
  std::optional<platform::Point> panel_position;  // physical pixels
  std::string panel_route;                        // a route of the panel's page, its query dropped; empty: none
  bool operator==(const WindowsNote&) const = default;
};

// Main thread. The windows as they are now, as text for a later start.
std::string note_windows(platform::Desktop& desktop);
// What note_windows wrote; nothing for anything else.
std::optional<WindowsNote> read_windows_note(std::string_view text);

// What a start after a crash brings back of the windows (an empty note when
// the crashed run left none that can be read); nothing on an ordinary start.
std::optional<WindowsNote> windows_after_crash(const std::optional<platform::CrashRestart>& restart);

// The panel's page as the note left it: url with the noted route after "#".
std::string noted_panel_url(const std::string& url, const WindowsNote& note);
// Main thread, once the windows exist: the panel stands where it stood.
void place_noted_panel(platform::Desktop& desktop, const WindowsNote& note);
// Main thread, once the companion's page has come up: the panel opens again
// when it was open.
void reopen_noted_panel(platform::Desktop& desktop, const WindowsNote& note);

}  // namespace mavo
