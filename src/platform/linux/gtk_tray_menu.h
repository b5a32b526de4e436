#pragma once
// The tray's menu as a GTK menu, for the XEmbed tray icon: the same entries
// the StatusNotifierItem's menu shows, from the same item list.
#include <gtk/gtk.h>

#include <functional>
#include <string>
#include <vector>

#include "core/result.h"
#include "platform/tray.h"

namespace mavo::platform::gtk {

class GtkTrayMenu {
 public:
  // Main thread. on_chosen runs for every choice, with the item's id.
  GtkTrayMenu(const std::vector<TrayItem>& items, std::function<void(const std::string& id)> on_chosen);
  GtkTrayMenu(const GtkTrayMenu&) = delete;
  GtkTrayMenu& operator=(const GtkTrayMenu&) = delete;
  ~GtkTrayMenu();

  // Main thread. Sets the mark; no choice is reported.
  Result<void> set_checked(const std::string& id, bool checked);
  // Main thread. Relabels an item and shows or hides it.
  Result<void> set_item(const std::string& id, const std::string& label, bool visible);
  // Main thread. Opens the menu where the button event happened.
  void popup(const GdkEvent* trigger);
  GtkMenu* menu() const { return m_menu; }

 private:
  struct Entry {
    std::string id;
    GtkWidget* item = nullptr;  // owned by the menu
    bool check = false;
    bool checked = false;
    gulong handler = 0;
    GtkTrayMenu* owner = nullptr;
  };
  static void on_activate(GtkMenuItem* item, gpointer entry);
  static void mark(Entry& entry);

  GtkMenu* m_menu = nullptr;  // a reference of our own
  std::vector<Entry> m_entries;  // fixed once made: the handlers point into it
  std::function<void(const std::string&)> m_on_chosen;
};

}  // namespace mavo::platform::gtk
