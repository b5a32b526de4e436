#include "awareness/awareness_state.h"

#include "core/log.h"

namespace mavo::awareness {

AwarenessSettings AwarenessState::settings() const {
  std::lock_guard lock(m_settings_mutex);
  return m_settings;
}

Result<std::optional<ForegroundApp>> AwarenessState::set(bool enabled, bool include_titles,
                                                         const std::vector<std::string>& excluded) {
  if (auto ok = check_exclusions(excluded); !ok) return ok.error();
  {
    std::lock_guard lock(m_settings_mutex);
    m_settings = make_settings(include_titles, excluded);
  }
  std::optional<Error> failed;
  if (!enabled) {
    m_watch->stop();
  } else if (!m_watch->running()) {
    auto started = m_watch->start([this](const platform::ForegroundWindow& w) { on_foreground(w); });
    if (!started) failed = started.error();
  }
  {
    // The next change is told even when it shows the window last reported.
    std::lock_guard lock(m_last_mutex);
    m_last.reset();
  }
  if (failed) return *failed;
  if (!enabled) return std::optional<ForegroundApp>();
  auto window = m_watch->read();
  if (!window) return std::optional<ForegroundApp>();
  return std::optional<ForegroundApp>(make_record(*window, settings(), now_ms()));
}

void AwarenessState::on_foreground(const platform::ForegroundWindow& window) {
  ForegroundApp record = make_record(window, settings(), now_ms());
  // Held through the emission, so records go out in the order stored.
  std::lock_guard lock(m_last_mutex);
  // Two programs one interpreter runs differ in name only.
  if (m_last && m_last->exe == record.exe && m_last->name == record.name && m_last->title == record.title) return;
  m_last = record;
  try {
    m_emit(record);
  } catch (const std::exception& e) {
    log_error("foreground", e.what());
  }
}

}  // namespace mavo::awareness
