#pragma once
// The host side of desktop awareness: the settings of the last awareness_set,
// the foreground watcher and the last record it reported.
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "awareness/foreground_app.h"
#include "platform/foreground.h"

namespace mavo::awareness {

class AwarenessState {
 public:
  using Emit = std::function<void(const ForegroundApp&)>;
  AwarenessState(std::shared_ptr<platform::ForegroundWatch> watch, Emit emit)
      : m_watch(std::move(watch)), m_emit(std::move(emit)) {}

  // Any thread but the watcher's. Stores the settings, starts or stops the
  // watcher and forgets the last record; the window in front when enabled.
  // Fails with "Exclusion list is too long" (nothing changed), or when the
  // watcher cannot start (settings stored, nothing running).
  Result<std::optional<ForegroundApp>> set(bool enabled, bool include_titles, const std::vector<std::string>& excluded);

  // The watcher's thread. One record per change of program or title, in order.
  void on_foreground(const platform::ForegroundWindow& window);

  // At quit: ends the watcher.
  void stop() { m_watch->stop(); }

 private:
  AwarenessSettings settings() const;

  std::shared_ptr<platform::ForegroundWatch> m_watch;
  Emit m_emit;
  mutable std::mutex m_settings_mutex;
  AwarenessSettings m_settings = make_settings(false, {});
  std::mutex m_last_mutex;
  std::optional<ForegroundApp> m_last;
};

}  // namespace mavo::awareness
