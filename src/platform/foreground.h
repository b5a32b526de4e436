#pragma once
// The window in front: who owns it and what it is called, reported on each
// change of the active window, and whether it fills the screen.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/result.h"

namespace mavo::platform {

struct ForegroundWindow {
  std::string exe_path;  // full path of the owner's executable; empty when it cannot be read
  std::string title;     // UTF-8 as the window gives it (may be ill-formed)
  std::uint32_t pid = 0;  // 0 when the window does not say
  // The program's class as the window names it (WM_CLASS), UTF-8; empty when unset.
  std::string window_class;
};

class ForegroundWatch {
 public:
  virtual ~ForegroundWatch() = default;
  // Any thread; blocks briefly. The window in front now; none when there is
  // none or no desktop session to ask.
  virtual std::optional<ForegroundWindow> read() = 0;
  // Any thread. Starts the watcher thread, which after each change of the
  // active window reads the window in front and, when there is one, hands it
  // to on_change on the watcher's thread. Fails (nothing started) without an
  // X11 session or when the thread cannot be made.
  virtual Result<void> start(std::function<void(const ForegroundWindow&)> on_change) = 0;
  // Any thread but the watcher's. Ends the watcher and waits for it; nothing
  // when none runs.
  virtual void stop() = 0;
  virtual bool running() const = 0;
  // Any thread. Whether the window in front is full-screen; false when that
  // cannot be told.
  virtual bool fullscreen() = 0;
};

std::unique_ptr<ForegroundWatch> make_foreground_watch();

}  // namespace mavo::platform
