#pragma once
// In-memory foreground windows: a test puts a window in front and the
// watcher, when started, hears of it at once on the test's thread.
#include <mutex>

#include "platform/foreground.h"

namespace mavo::platform::fake {

class FakeForegroundWatch final : public ForegroundWatch {
 public:
  std::optional<ForegroundWindow> read() override {
    std::lock_guard lock(m_mutex);
    return front;
  }
  Result<void> start(std::function<void(const ForegroundWindow&)> on_change) override {
    std::lock_guard lock(m_mutex);
    if (!start_error.empty()) return fail(start_error, 503);
    m_on_change = std::move(on_change);
    ++starts;
    return {};
  }
  void stop() override {
    std::lock_guard lock(m_mutex);
    if (m_on_change) ++stops;
    m_on_change = nullptr;
  }
  bool running() const override {
    std::lock_guard lock(m_mutex);
    return static_cast<bool>(m_on_change);
  }
  bool fullscreen() override {
    std::lock_guard lock(m_mutex);
    return full_screen;
  }

  // Test helper: puts a window in front (none: no window) and tells the watcher.
  void bring_to_front(std::optional<ForegroundWindow> window) {
    std::function<void(const ForegroundWindow&)> notify;
    {
      std::lock_guard lock(m_mutex);
      front = std::move(window);
      notify = m_on_change;
    }
    if (notify && window_now()) notify(*window_now());
  }

  std::optional<ForegroundWindow> window_now() {
    std::lock_guard lock(m_mutex);
    return front;
  }

  std::optional<ForegroundWindow> front;
  bool full_screen = false;
  std::string start_error;  // non-empty: start fails with it
  int starts = 0, stops = 0;

 private:
  mutable std::mutex m_mutex;
  std::function<void(const ForegroundWindow&)> m_on_change;
};

}  // namespace mavo::platform::fake
