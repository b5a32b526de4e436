// The tray icon for X11 panels that hold only an XEmbed system tray: a GTK
// status icon (deprecated, still in GTK 3, and it speaks the protocol and
// follows the tray manager), with the tray's menu as a GTK menu. The icon
// reports its own button events, so a left click reaches the icon handler and
// only the right button opens the menu, as with a StatusNotifierItem host; the
// keys do the same (Return or Space as a left click, the menu key or
// Shift+F10 as the right button).
#include <X11/Xlib.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <memory>
#include <string>
#include <vector>

#include "core/log.h"
#include "platform/linux/gobject_ptr.h"
#include "platform/linux/gtk_tray_menu.h"
#include "platform/linux/png_pixbuf.h"
#include "platform/linux/trays.h"
#include "platform/linux/window_owner.h"

G_GNUC_BEGIN_IGNORE_DEPRECATIONS

namespace mavo::platform::gtk {
namespace {

class StatusIconTray final : public MenuTray<GtkTrayMenu, XembedTray> {
 public:
  ~StatusIconTray() override { take_down(); }

  Result<void> build(const TrayLayout& layout, std::function<void(const std::string&)> on_menu,
                     std::function<void(const TrayIconEvent&)> on_icon) override {
    m_layout = layout;
    m_on_icon = std::move(on_icon);
    m_menu = std::make_unique<GtkTrayMenu>(menu_entries(layout), menu_handler(layout, std::move(on_menu)));
    (void)set_notice(std::nullopt);
    GdkDisplay* display = gdk_display_get_default();
    // Only X11 has this tray; elsewhere the icon never goes up.
    if (display && GDK_IS_X11_DISPLAY(display)) m_xdisplay = GDK_DISPLAY_XDISPLAY(display);
    if (m_xdisplay) {
      const std::string selection = "_NET_SYSTEM_TRAY_S" + std::to_string(DefaultScreen(m_xdisplay));
      m_selection = XInternAtom(m_xdisplay, selection.c_str(), False);
    }
    std::string why;
    m_pixbuf = pixbuf_from_png(layout.icon_png, &why);
    if (!why.empty()) log_error("XembedTray", "the tray icon image is unreadable: " + why);
    return {};
  }

  void set_active(bool active) override {
    if (!m_menu || !m_xdisplay || active == (m_icon != nullptr)) return;
    if (!active) {
      take_down();
      return set_shown(false);
    }
    // Shown once a manager has docked it (notify::embedded): a manager that
    // never does leaves the pages knowing there is no icon.
    put_up();
  }

  bool manager_present() const override {
    return m_xdisplay && XGetSelectionOwner(m_xdisplay, m_selection) != None;
  }

  std::string manager_name() const override {
    if (!m_xdisplay) return "no tray manager";
    // The manager may end while it is asked; its windows are then gone.
    const std::string name = program_of_window(m_xdisplay, XGetSelectionOwner(m_xdisplay, m_selection));
    return name.empty() ? "an unnamed tray manager" : name;
  }

 protected:
  void show_tooltip(const std::string& text) override {
    m_tooltip = text;
    if (m_icon) gtk_status_icon_set_tooltip_text(m_icon, text.c_str());
  }

 private:
  void put_up() {
    m_icon = m_pixbuf ? gtk_status_icon_new_from_pixbuf(m_pixbuf.get())
                      : gtk_status_icon_new_from_icon_name("application-x-executable");
    // Not its name: setting that takes the icon down and up again.
    gtk_status_icon_set_title(m_icon, m_layout.tooltip.c_str());
    gtk_status_icon_set_tooltip_text(m_icon, m_tooltip.c_str());
    m_handlers = {
        g_signal_connect(m_icon, "button-press-event", G_CALLBACK(&StatusIconTray::on_button), this),
        g_signal_connect(m_icon, "button-release-event", G_CALLBACK(&StatusIconTray::on_button), this),
        g_signal_connect(m_icon, "activate", G_CALLBACK(&StatusIconTray::on_activate), this),
        g_signal_connect(m_icon, "popup-menu", G_CALLBACK(&StatusIconTray::on_popup_menu), this),
        g_signal_connect(m_icon, "notify::embedded", G_CALLBACK(&StatusIconTray::on_embedded), this),
    };
  }

  void take_down() {
    if (!m_icon) return;
    for (gulong h : m_handlers) g_signal_handler_disconnect(m_icon, h);
    gtk_status_icon_set_visible(m_icon, FALSE);
    g_object_unref(m_icon);
    m_icon = nullptr;
  }

  static void on_embedded(GObject*, GParamSpec*, gpointer self) {
    auto* tray = static_cast<StatusIconTray*>(self);
    tray->set_shown(gtk_status_icon_is_embedded(tray->m_icon));
  }

  // The keys' click: the icon handler hears it as a finished click, as from a tray host.
  void click(MouseButton button) {
    if (!m_on_icon) return;
    auto on_icon = m_on_icon;  // the handler may quit
    on_icon(TrayIconEvent{TrayIconEvent::Kind::Click, button, ButtonState::Pressed, 0, 0});
    on_icon(TrayIconEvent{TrayIconEvent::Kind::Click, button, ButtonState::Released, 0, 0});
  }

  // Return, Space or Enter on the focused icon; never a mouse button, whose
  // press is taken by on_button first.
  static void on_activate(GtkStatusIcon*, gpointer self) { static_cast<StatusIconTray*>(self)->click(MouseButton::Left); }

  // The menu key or Shift+F10 (button 0), or a right button nothing took.
  static void on_popup_menu(GtkStatusIcon* icon, guint button, guint time, gpointer self) {
    auto* tray = static_cast<StatusIconTray*>(self);
    tray->click(MouseButton::Right);
    if (tray->m_icon != icon) return;
    gtk_menu_popup(tray->m_menu->menu(), nullptr, nullptr, gtk_status_icon_position_menu, icon, button, time);
  }

  static gboolean on_button(GtkStatusIcon*, GdkEventButton* event, gpointer self) {
    auto* tray = static_cast<StatusIconTray*>(self);
    TrayIconEvent e;
    if (event->button == 1) e.button = MouseButton::Left;
    else if (event->button == 2) e.button = MouseButton::Middle;
    else if (event->button == 3) e.button = MouseButton::Right;
    else return FALSE;
    if (event->type == GDK_2BUTTON_PRESS) e.kind = TrayIconEvent::Kind::DoubleClick;
    if (event->type == GDK_BUTTON_PRESS || event->type == GDK_2BUTTON_PRESS) e.state = ButtonState::Pressed;
    else if (event->type == GDK_BUTTON_RELEASE) e.state = ButtonState::Released;
    else return TRUE;
    const int scale = event->window ? gdk_window_get_scale_factor(event->window) : 1;
    e.x = static_cast<int>(event->x_root * scale);
    e.y = static_cast<int>(event->y_root * scale);
    // Kept before the handler runs: it may quit, and the menu wants the event.
    const bool menu_button =
        e.button == MouseButton::Right || (e.button == MouseButton::Left && tray->m_layout.menu_on_left_click);
    const bool menu = event->type == GDK_BUTTON_PRESS && menu_button;
    if (tray->m_on_icon) tray->m_on_icon(e);
    if (menu) tray->m_menu->popup(reinterpret_cast<const GdkEvent*>(event));
    return TRUE;
  }

  std::function<void(const TrayIconEvent&)> m_on_icon;
  std::string m_tooltip;
  GObjectPtr<GdkPixbuf> m_pixbuf;
  Display* m_xdisplay = nullptr;  // the toolkit's
  Atom m_selection = None;
  GtkStatusIcon* m_icon = nullptr;  // while active
  std::vector<gulong> m_handlers;
};

}  // namespace

std::unique_ptr<XembedTray> make_xembed_tray() { return std::make_unique<StatusIconTray>(); }

}  // namespace mavo::platform::gtk

G_GNUC_END_IGNORE_DEPRECATIONS
