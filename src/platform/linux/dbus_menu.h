#pragma once
// The tray's menu as a com.canonical.dbusmenu object: one flat list of items
// under the root (id 0), item ids 1, 2, ... in menu order, except that the
// first `after` items are shown first but numbered after the rest (so that the
// ids of the menu proper stay the same whatever is shown above it).
#include <gio/gio.h>

#include <functional>
#include <string>
#include <vector>

#include "core/result.h"
#include "platform/tray.h"

namespace mavo::platform::gtk {

class DbusMenu {
 public:
  explicit DbusMenu(std::vector<TrayItem> items, std::size_t after = 0);
  DbusMenu(const DbusMenu&) = delete;
  DbusMenu& operator=(const DbusMenu&) = delete;
  ~DbusMenu();

  // Main thread. Exports the menu at path; choices go to on_clicked.
  Result<void> export_on(GDBusConnection* connection, const char* path,
                         std::function<void(const std::string& id)> on_clicked);
  // Main thread. Sets the mark and tells the tray host; no click handler runs.
  Result<void> set_checked(const std::string& id, bool checked);
  // Main thread. Relabels an item and shows or hides it, and tells the tray host.
  Result<void> set_item(const std::string& id, const std::string& label, bool visible);

 private:
  struct Entry {
    TrayItem item;
    bool checked = false;
    bool visible = true;
  };
  // Tells the tray host of an item's new properties (an a{sv}, floating).
  Result<void> updated(std::size_t index, GVariant* props);
  static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant* params,
                      GDBusMethodInvocation* invocation, gpointer self);
  static GVariant* on_get_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name,
                                   GError** error, gpointer self);
  void call(const std::string& method, GVariant* params, GDBusMethodInvocation* invocation);
  bool known(int id) const { return id >= 0 && id <= static_cast<int>(m_entries.size()); }
  GVariant* properties(int id, GVariant* names) const;  // a{sv}, floating
  GVariant* layout(int id, int depth, GVariant* names) const;  // (ia{sv}av), floating
  void clicked(int id) const;

  std::vector<Entry> m_entries;  // by id: id n is m_entries[n - 1]
  std::vector<int> m_order;      // the ids in the order the menu shows them
  std::function<void(const std::string&)> m_on_clicked;
  GDBusConnection* m_connection = nullptr;  // borrowed from the tray, which outlives the menu
  std::string m_path;
  guint m_registration = 0;
  guint m_revision = 1;
};

}  // namespace mavo::platform::gtk
