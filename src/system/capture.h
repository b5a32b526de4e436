#pragma once
// capture_screen: the primary monitor as a PNG in Base64, with a visible
// companion window hidden for the moment of the copy.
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

// Blocking-pool thread. One capture at a time: the companion is hidden (when
// visible) on the main loop, 180 ms pass, the copy is made, the companion is
// shown again whatever happened; then the answer. A main loop busy for longer
// than main_loop_wait gets a copy with the companion in it, never a companion
// left hidden.
Result<json> capture_with_companion_hidden(App& app, platform::ScreenGrabber& grabber, std::uint32_t limit,
                                           std::chrono::milliseconds main_loop_wait = kMainLoopWait);

}  // namespace mavo::capture
