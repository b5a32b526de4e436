#pragma once
// The two kinds of tray a Linux desktop offers, which make_tray hands between:
// a StatusNotifierItem host over the session bus, and the older XEmbed system
// tray of X11 panels (icewm, fluxbox, jwm, i3bar, tint2, trayer...).
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/tray.h"

namespace mavo::platform::gtk {

// The notice's own entries at the top of both menus, hidden while there is none.
inline constexpr const char* kNoticeText = "notice";
inline constexpr const char* kNoticeSeparator = "notice_separator";

// Every entry of a tray's menu: the notice's text, its action and a
// separator, then the layout's menu.
inline std::vector<TrayItem> menu_entries(const TrayLayout& layout) {
  std::vector<TrayItem> items{{kNoticeText, "", TrayItemKind::Plain}};
  if (!layout.notice_action.id.empty()) items.push_back(layout.notice_action);
  items.push_back({kNoticeSeparator, "", TrayItemKind::Separator});
  items.insert(items.end(), layout.menu.begin(), layout.menu.end());
  return items;
}

// How many entries of menu_entries come before the layout's menu.
inline std::size_t notice_entries(const TrayLayout& layout) { return layout.notice_action.id.empty() ? 2 : 3; }

// The menu handler both trays give their menu: the notice's text chooses its action.
inline std::function<void(const std::string&)> menu_handler(const TrayLayout& layout,
                                                            std::function<void(const std::string&)> on_menu) {
  return [on_menu = std::move(on_menu), action = layout.notice_action.id](const std::string& id) {
    if (!on_menu) return;
    if (id != kNoticeText) return on_menu(id);
    if (!action.empty()) on_menu(action);
  };
}

// What both trays do alike: marks and the notice go to their menu (a Menu
// has set_checked and set_item), and each change of shown() is told once.
template <class Menu, class Base = Tray>
class MenuTray : public Base {
 public:
  Result<void> set_checked(const std::string& id, bool checked) override {
    if (!m_menu) return fail("the tray is not built");
    return m_menu->set_checked(id, checked);
  }
  bool shown() const override { return m_shown; }
  void set_shown_handler(std::function<void(bool)> handler) override { m_on_shown = std::move(handler); }

  Result<void> set_notice(const std::optional<std::string>& text) override {
    if (!m_menu) return fail("the tray is not built");
    show_tooltip(text ? *text : m_layout.tooltip);
    const bool on = text.has_value();
    if (auto r = m_menu->set_item(kNoticeText, text.value_or(""), on); !r) return r;
    if (!m_layout.notice_action.id.empty())
      if (auto r = m_menu->set_item(m_layout.notice_action.id, m_layout.notice_action.label, on); !r) return r;
    return m_menu->set_item(kNoticeSeparator, "", on);
  }

 protected:
  // Main thread. The icon's tooltip now reads text.
  virtual void show_tooltip(const std::string& text) = 0;
  void set_shown(bool shown) {
    if (m_shown == shown) return;
    m_shown = shown;
    if (m_on_shown) m_on_shown(shown);
  }

  TrayLayout m_layout;
  std::unique_ptr<Menu> m_menu;

 private:
  std::function<void(bool)> m_on_shown;
  bool m_shown = false;
};

// The StatusNotifierItem. no_host runs on the main thread with the reason
// whenever no host will show the icon (no session bus, no watcher, a refusal).
class SniTray : public Tray {
 public:
  // Main thread. Who shows the icon now, for the log: the host's process name.
  virtual std::string host_name() const = 0;
};
std::unique_ptr<SniTray> make_sni_tray(std::function<void(const std::string& why)> no_host);

// A GTK status icon, which docks in the XEmbed tray of the screen's tray
// manager (the owner of the _NET_SYSTEM_TRAY_S<n> selection) and follows a
// manager that comes or goes. It is built inactive: nothing is on screen and
// shown() is false until set_active(true) and a manager has docked the icon.
class XembedTray : public Tray {
 public:
  // Main thread. Puts the icon up for a tray manager, or takes it down.
  virtual void set_active(bool active) = 0;
  // Main thread. Whether a tray manager runs on the screen now.
  virtual bool manager_present() const = 0;
  // Main thread. Which program the tray manager is, for the log.
  virtual std::string manager_name() const = 0;
};
std::unique_ptr<XembedTray> make_xembed_tray();

}  // namespace mavo::platform::gtk
