#pragma once
// The names of the events the host sends to the pages.
namespace mavo::events {

inline constexpr const char* kNavigate = "mavo://navigate";
inline constexpr const char* kClickThrough = "mavo://click-through";
inline constexpr const char* kTrayPause = "mavo://tray-pause";
inline constexpr const char* kTrayAwareness = "mavo://tray-awareness";
inline constexpr const char* kCompanionVisibility = "mavo://companion-visibility";
// To the companion whenever the panel is mapped or unmapped (boolean): she
// keeps off a panel on screen.
inline constexpr const char* kPanelVisibility = "mavo://panel-visibility";
// To the companion (null) whenever the screen's work area may have changed:
// she stands on its bottom edge again.
inline constexpr const char* kWorkArea = "mavo://work-area";
inline constexpr const char* kForeground = "mavo://foreground";
inline constexpr const char* kQuitting = "mavo://quitting";
// Whether a tray host shows the icon (boolean), on every change and to each
// page that finished loading.
inline constexpr const char* kTrayIcon = "mavo://tray-icon";
// To a page reloaded because its web process ended, once its load finished.
inline constexpr const char* kRestarted = "mavo://restarted";

}  // namespace mavo::events
