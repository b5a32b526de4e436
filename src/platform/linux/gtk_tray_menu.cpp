#include "platform/linux/gtk_tray_menu.h"

namespace mavo::platform::gtk {

GtkTrayMenu::GtkTrayMenu(const std::vector<TrayItem>& items, std::function<void(const std::string&)> on_chosen)
    : m_menu(GTK_MENU(gtk_menu_new())), m_on_chosen(std::move(on_chosen)) {
  g_object_ref_sink(m_menu);
  m_entries.reserve(items.size());
  for (const auto& item : items) {
    Entry& e = m_entries.emplace_back();
    e.id = item.id;
    e.owner = this;
    switch (item.kind) {
      case TrayItemKind::Separator:
        e.item = gtk_separator_menu_item_new();
        break;
      case TrayItemKind::Check:
        e.check = true;
        // Without a mnemonic: an underscore in a label is meant literally.
        e.item = gtk_check_menu_item_new_with_label(item.label.c_str());
        break;
      case TrayItemKind::Plain:
        e.item = gtk_menu_item_new_with_label(item.label.c_str());
        break;
    }
    gtk_menu_shell_append(GTK_MENU_SHELL(m_menu), e.item);
  }
  for (Entry& e : m_entries)
    if (!e.id.empty()) e.handler = g_signal_connect(e.item, "activate", G_CALLBACK(&GtkTrayMenu::on_activate), &e);
  gtk_widget_show_all(GTK_WIDGET(m_menu));
}

GtkTrayMenu::~GtkTrayMenu() {
  for (Entry& e : m_entries)
    if (e.handler) g_signal_handler_disconnect(e.item, e.handler);
  gtk_widget_destroy(GTK_WIDGET(m_menu));
  g_object_unref(m_menu);
}

// A check item's own activation flips its mark; the mark shows only what was
// set, so it is put back with the handler held.
void GtkTrayMenu::mark(Entry& e) {
  g_signal_handler_block(e.item, e.handler);
  gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(e.item), e.checked);
  g_signal_handler_unblock(e.item, e.handler);
}

Result<void> GtkTrayMenu::set_checked(const std::string& id, bool checked) {
  for (Entry& e : m_entries) {
    if (e.id != id || !e.check) continue;
    e.checked = checked;
    mark(e);
    return {};
  }
  return fail("the tray menu has no check item " + id);
}

Result<void> GtkTrayMenu::set_item(const std::string& id, const std::string& label, bool visible) {
  for (Entry& e : m_entries) {
    if (e.id != id) continue;
    if (!GTK_IS_SEPARATOR_MENU_ITEM(e.item)) gtk_menu_item_set_label(GTK_MENU_ITEM(e.item), label.c_str());
    gtk_widget_set_visible(e.item, visible);
    return {};
  }
  return fail("the tray menu has no item " + id);
}

void GtkTrayMenu::popup(const GdkEvent* trigger) { gtk_menu_popup_at_pointer(m_menu, trigger); }

void GtkTrayMenu::on_activate(GtkMenuItem*, gpointer data) {
  Entry& e = *static_cast<Entry*>(data);
  if (e.check) mark(e);
  if (e.owner->m_on_chosen) e.owner->m_on_chosen(e.id);
}

}  // namespace mavo::platform::gtk
