#include "platform/linux/tray_log.h"

namespace mavo::platform::gtk {

void TrayLog::held(const std::string& holder) {
  if (m_state == State::held && holder == m_holder) return;
  m_state = State::held;
  m_holder = holder;
  m_write(holder);
}

void TrayLog::none(const std::string& why) {
  // The reasons given later for the same loss tell nothing new.
  if (m_state == State::none) return;
  m_state = State::none;
  m_holder.clear();
  // Both trays follow their hosts and managers: the icon shows again when one starts.
  m_write("no tray icon: " + why + "; it shows when a tray starts (a second launch opens the panel meanwhile)");
}

}  // namespace mavo::platform::gtk
