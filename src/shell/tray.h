#pragma once
// The tray icon and its menu: the setup step that builds them, the handlers
// of menu choices and icon clicks, and the sync_tray command.
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/services.h"
#include "shell/app.h"

namespace mavo {

// One check item of the tray menu.
struct TrayCheck {
  std::shared_ptr<platform::Tray> tray;
  std::string id;
  // Main thread. Sets the mark; the item's handler does not run.
  Result<void> set(bool checked) const { return tray->set_checked(id, checked); }
};

// Managed state: the three check items and the click-through flag.
class TrayState {
 public:
  TrayState(TrayCheck click_through, TrayCheck pause, TrayCheck awareness)
      : click_through(std::move(click_through)), pause(std::move(pause)), awareness(std::move(awareness)) {}
  const TrayCheck click_through;
  const TrayCheck pause;
  // Marked while desktop awareness is on and paused, as the companion reports it.
  const TrayCheck awareness;
  // Any thread; the lock is held only while the flag is read or written.
  bool click_through_on() const {
    std::lock_guard lock(m_mutex);
    return m_click_through;
  }
  void set_click_through_on(bool on) {
    std::lock_guard lock(m_mutex);
    m_click_through = on;
  }
  // Main thread: whether a tray host shows the icon.
  bool icon_shown() const { return pause.tray->shown(); }
  // Main thread: a word in the tooltip and atop the menu, with "Try now"; nullopt takes it away.
  Result<void> notice(const std::optional<std::string>& text) const { return pause.tray->set_notice(text); }

 private:
  mutable std::mutex m_mutex;
  bool m_click_through = false;
};

// The menu's nine entries in order.
const std::vector<platform::TrayItem>& tray_menu();

// The setup step: the menu made and the icon built; the pages hear
// "mavo://tray-icon" whenever a tray host starts or ends. Main thread, once, before the loop.
Result<void> setup_tray(App& app, const platform::Services& services);
// Main thread: one choice in the tray menu, by item id. Every choice but
// quit is the user asking for her: a page that waits to be reloaded is
// reloaded now.
void on_tray_menu_event(App& app, const std::string& id);
// Main thread: one mouse event on the icon; only a released left click acts
// (and reloads a waiting page, as a menu choice does).
void on_tray_icon_event(App& app, const platform::TrayIconEvent& event);
void register_tray_commands(App& app, const platform::Services& services);

}  // namespace mavo
