#pragma once
// capture_screen: the primary monitor as a PNG in Base64, with a visible
// companion window (and, when the panel asks or hideAll is given, every
// window of Mavo's) hidden for the moment of the copy.
#include <chrono>
#include <cstdint>
#include <memory>

#include "core/json.h"
#include "core/result.h"
#include "platform/screen.h"
#include "shell/app.h"

namespace mavo::capture {

// The copy itself, on the calling thread: grab, scale to the limit, encode.
Result<json> capture_primary(platform::ScreenGrabber& grabber, std::uint32_t limit);

// A main loop that no longer runs (the program is quitting) must not hold a capture.
inline constexpr std::chrono::milliseconds kMainLoopWait{5000};

// Which of Mavo's windows step aside for the copy.
enum class Hide { Companion, AllWindows };

// Blocking-pool thread. One capture at a time: the companion (with
// Hide::AllWindows the panel too) is hidden when visible on the main loop,
// 180 ms pass, the copy is made, what was hidden is shown again whatever
// happened; then the answer. A main loop busy for longer than main_loop_wait
// gets a copy with the windows in it, never a window left hidden.
Result<json> capture_with_windows_hidden(App& app, platform::ScreenGrabber& grabber, std::uint32_t limit, Hide hide,
                                         std::chrono::milliseconds main_loop_wait = kMainLoopWait);

inline Result<json> capture_with_companion_hidden(App& app, platform::ScreenGrabber& grabber, std::uint32_t limit,
                                                  std::chrono::milliseconds main_loop_wait = kMainLoopWait) {
  return capture_with_windows_hidden(app, grabber, limit, Hide::Companion, main_loop_wait);
}

}  // namespace mavo::capture
