// The tray as a StatusNotifierItem of our own over the session bus, with its
// menu as a dbusmenu object. ItemIsMenu is false, so the tray host sends a
// left click as Activate and opens the menu itself on a right click.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gio/gio.h>
#include <unistd.h>

#include <cstdio>
#include <set>
#include <string>

#include "core/log.h"
#include "platform/linux/dbus_menu.h"
#include "platform/linux/gobject_ptr.h"
#include "platform/linux/png_pixbuf.h"
#include "platform/linux/trays.h"

namespace mavo::platform::gtk {
namespace {

// The watcher is told only a bus name, so hosts look for the item at this conventional path.
constexpr const char* kItemPath = "/StatusNotifierItem";
constexpr const char* kMenuPath = "/MenuBar";
constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
// Serves as both the bus name and the interface name in the registration call.
constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";

// GDBus checks incoming calls against this description before the handlers run, so the argument
// types unpacked in on_call and the variant types returned by on_get_property must agree with it.
// build() exports the first interface in it.
constexpr const char* kIntrospection = R"xml(<node>
<interface name="org.kde.StatusNotifierItem">
  <property name="Category" type="s" access="read"/>
  <property name="Id" type="s" access="read"/>
  <property name="Title" type="s" access="read"/>
  <property name="Status" type="s" access="read"/>
  <property name="WindowId" type="i" access="read"/>
  <property name="IconName" type="s" access="read"/>
  <property name="IconPixmap" type="a(iiay)" access="read"/>
  <property name="OverlayIconName" type="s" access="read"/>
  <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
  <property name="AttentionIconName" type="s" access="read"/>
  <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
  <property name="AttentionMovieName" type="s" access="read"/>
  <property name="IconThemePath" type="s" access="read"/>
  <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
  <property name="ItemIsMenu" type="b" access="read"/>
  <property name="Menu" type="o" access="read"/>
  <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
  <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
  <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
  <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
  <signal name="NewTitle"/>
  <signal name="NewIcon"/>
  <signal name="NewAttentionIcon"/>
  <signal name="NewOverlayIcon"/>
  <signal name="NewToolTip"/>
  <signal name="NewStatus"><arg name="status" type="s"/></signal>
</interface>
</node>)xml";

// Parsed on first use and then shared. The result is null if the XML does not parse, so build()
// tests it before taking the interface out.
GDBusNodeInfo* node_info() {
  static GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);  // lives for the process
  return info;
}

// One image of the icon as the protocol wants it: ARGB32 in network byte order.
struct Pixmap {
  int width = 0, height = 0;
  // Four bytes per pixel with no padding between rows: a 22 by 22 image takes 1936 bytes.
  std::vector<guint8> argb;
};

// Gives the images from narrowest to widest, without duplicates. Empty or undecodable input gives
// an empty list, which does not stop the tray from being built.
std::vector<Pixmap> pixmaps_from_png(const std::string& png) {
  std::vector<Pixmap> out;
  if (png.empty()) return out;
  std::string why;
  GObjectPtr<GdkPixbuf> decoded = pixbuf_from_png(png, &why);
  if (!decoded) {
    if (!why.empty()) log_error("SniTray", "the tray icon image is unreadable: " + why);
    return out;
  }
  GdkPixbuf* source = decoded.get();
  // The copy loop below steps four bytes per pixel, so an image without alpha must get a channel
  // first. FALSE means that no colour is turned transparent.
  GObjectPtr<GdkPixbuf> rgba(gdk_pixbuf_add_alpha(source, FALSE, 0, 0, 0));
  if (!rgba) return out;
  // Tray hosts pick the size nearest their panel; small ones scale badly from 128.
  std::set<int> sizes{gdk_pixbuf_get_width(rgba.get()), 64, 32, 22};
  for (int size : sizes) {
    // Images are only ever scaled down. A 48 pixel wide source yields 22, 32 and 48, and 64 is
    // skipped.
    if (size > gdk_pixbuf_get_width(rgba.get())) continue;
    // The height follows the source's proportions: 128 by 64 at width 22 becomes 22 * 64 / 128 =
    // 11 high. The full-size case takes an extra reference, so the smart pointer has one to
    // release in either case.
    GObjectPtr<GdkPixbuf> scaled(
        size == gdk_pixbuf_get_width(rgba.get())
            ? GDK_PIXBUF(g_object_ref(rgba.get()))
            : gdk_pixbuf_scale_simple(rgba.get(), size, size * gdk_pixbuf_get_height(rgba.get()) / gdk_pixbuf_get_width(rgba.get()),
                                      GDK_INTERP_BILINEAR));
    if (!scaled) continue;
    Pixmap p;
    p.width = gdk_pixbuf_get_width(scaled.get());
    p.height = gdk_pixbuf_get_height(scaled.get());
    // Rows may be padded, so each row is found through the stride and not through width * 4.
    const int stride = gdk_pixbuf_get_rowstride(scaled.get());
    const guint8* px = gdk_pixbuf_read_pixels(scaled.get());
    p.argb.reserve(static_cast<std::size_t>(p.width) * p.height * 4);
    for (int y = 0; y < p.height; ++y)
      for (int x = 0; x < p.width; ++x) {
        const guint8* c = px + y * stride + x * 4;
        // Moves alpha from last to first: red 255, green 128, blue 0, alpha 64 is written as 64,
        // 255, 128, 0. Writing single bytes gives network order on any processor.
        p.argb.insert(p.argb.end(), {c[3], c[0], c[1], c[2]});
      }
    out.push_back(std::move(p));
  }
  return out;
}

// The array type is stated up front, so an empty list still makes a valid empty array. The pixel
// bytes are copied into the variant, and the result is a floating reference for the caller to hand
// on.
GVariant* pixmap_variant(const std::vector<Pixmap>& pixmaps) {
  GVariantBuilder b;
  g_variant_builder_init(&b, G_VARIANT_TYPE("a(iiay)"));
  for (const auto& p : pixmaps)
    g_variant_builder_add(&b, "(ii@ay)", p.width, p.height,
                          g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, p.argb.data(), p.argb.size(), 1));
  return g_variant_builder_end(&b);
}

// build() exports the item and its menu, takes a bus name and only then watches for the tray
// watcher. Each time a watcher appears the item registers again, so the icon comes back when the
// tray host restarts. The asynchronous callbacks carry a plain pointer to this object and report
// through set_shown and m_no_host.
class StatusNotifierItem final : public MenuTray<DbusMenu, SniTray> {
 public:
  explicit StatusNotifierItem(std::function<void(const std::string&)> no_host) : m_no_host(std::move(no_host)) {}
  ~StatusNotifierItem() override {
    // The watch ends first so that no further watcher callback is started for this object. m_menu
    // belongs to the base class and would otherwise be destroyed after m_connection, so it is
    // released by hand while the connection still exists.
    if (m_watch) g_bus_unwatch_name(m_watch);
    m_menu.reset();
    if (m_connection && m_registration) g_dbus_connection_unregister_object(m_connection.get(), m_registration);
  }

  // A missing session bus is not a failure: the reason goes to m_no_host and the result is
  // success, leaving an object without a connection. A layout with repeated ids, or an export or
  // name request that fails, returns an error.
  Result<void> build(const TrayLayout& layout, std::function<void(const std::string&)> on_menu,
                     std::function<void(const TrayIconEvent&)> on_icon) override {
    // Checked before any member changes, so a refused layout leaves the object as it was.
    // Separators are exempt and may share an id.
    std::set<std::string> ids;
    for (const auto& item : layout.menu)
      if (item.kind != TrayItemKind::Separator && !ids.insert(item.id).second)
        return fail("the tray menu names the item " + item.id + " twice");
    m_layout = layout;
    m_tooltip = layout.tooltip;
    m_on_icon = std::move(on_icon);
    m_pixmaps = pixmaps_from_png(layout.icon_png);
    m_menu = std::make_unique<DbusMenu>(menu_entries(layout), notice_entries(layout));
    (void)set_notice(std::nullopt);

    GError* err = nullptr;
    m_connection.reset(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &err));
    if (!m_connection) {
      GErrorPtr owned(err);
      say_no_tray(std::string("there is no session bus (") + (err ? err->message : "unknown error") + ")");
      return {};
    }
    // Must come before the registration, which reads the interface from the parsed description.
    if (!node_info()) return fail("the tray icon description is malformed");
    // The third entry, the property setter, is null because the properties in the description are
    // all read-only.
    static const GDBusInterfaceVTable vtable = {&StatusNotifierItem::on_call, &StatusNotifierItem::on_get_property, nullptr, {}};
    // GDBus hands this pointer back to the handlers, so the object has to stay at its address
    // until the destructor unregisters it. An id of 0 means failure.
    m_registration = g_dbus_connection_register_object(m_connection.get(), kItemPath, node_info()->interfaces[0],
                                                       &vtable, this, nullptr, &err);
    if (!m_registration) {
      GErrorPtr owned(err);
      return fail(std::string("the tray icon could not be exported: ") + (err ? err->message : "unknown error"));
    }
    // The menu object is in place before a watcher hears of the item, because hosts follow the
    // Menu property to this path.
    if (auto menu = m_menu->export_on(m_connection.get(), kMenuPath, menu_handler(layout, std::move(on_menu))); !menu)
      return menu;

    // The name tray hosts know items by; asked for at once so that it is ours
    // before any watcher is told about it.
    m_bus_name = "org.kde.StatusNotifierItem-" + std::to_string(::getpid()) + "-1";
    GVariant* reply = g_dbus_connection_call_sync(
        m_connection.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", m_bus_name.c_str(), 4u /* do not queue */), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &err);
    if (!reply) {
      GErrorPtr owned(err);
      return fail(std::string("the tray icon's bus name could not be taken: ") + (err ? err->message : "unknown error"));
    }
    g_variant_unref(reply);

    // Asked at once, so that the pages know from their start whether to speak of the icon.
    reply = g_dbus_connection_call_sync(m_connection.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                        "org.freedesktop.DBus", "NameHasOwner", g_variant_new("(s)", kWatcherName),
                                        G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &err);
    // A failed query is not fatal: the shown state is left alone here and settled by the watch
    // that starts below.
    if (reply) {
      gboolean owned = FALSE;
      g_variant_get(reply, "(b)", &owned);
      g_variant_unref(reply);
      set_shown(owned == TRUE);
    } else {
      GErrorPtr owned(err);
    }

    // Comes last because on_watcher_appeared announces m_bus_name, and hosts may then read the
    // item at once. GDBus calls one of the two handlers even if nothing changes, so a watcher that
    // is already running is registered with and an absent one is reported. The handlers run later,
    // from the main context, not inside this call.
    m_watch = g_bus_watch_name_on_connection(m_connection.get(), kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                             &StatusNotifierItem::on_watcher_appeared, &StatusNotifierItem::on_watcher_vanished, this,
                                             nullptr);
    return {};
  }

  // With a connection, the bus is asked anew on each call, and the caller waits for the answer.
  std::string host_name() const override { return m_connection ? watcher_process() : std::string(kWatcherName); }

  // The text is stored before the signal goes out, because NewToolTip carries no text and hosts
  // respond by reading the ToolTip property again. Unchanged text sends nothing.
  void show_tooltip(const std::string& text) override {
    if (text == m_tooltip) return;
    m_tooltip = text;
    // Without a session bus there is nobody to tell, but the new text is still kept.
    if (!m_connection || !m_registration) return;
    GError* err = nullptr;
    if (!g_dbus_connection_emit_signal(m_connection.get(), nullptr, kItemPath, kItemInterface, "NewToolTip", nullptr,
                                       &err)) {
      GErrorPtr owned(err);
      log_error("SniTray", std::string("the tray host could not be told of the tooltip: ") +
                               (err ? err->message : "unknown error"));
    }
  }

 private:
  void say_no_tray(const std::string& why) {
    if (m_no_host) m_no_host(why);
  }

  // Runs for a watcher found at the start and again for each later owner of the name. The call is
  // asynchronous so that a slow host does not hold up the main loop, and the icon counts as
  // registered only once on_registered sees a reply.
  static void on_watcher_appeared(GDBusConnection* connection, const gchar*, const gchar*, gpointer self) {
    auto* tray = static_cast<StatusNotifierItem*>(self);
    g_dbus_connection_call(connection, kWatcherName, kWatcherPath, kWatcherName, "RegisterStatusNotifierItem",
                           g_variant_new("(s)", tray->m_bus_name.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, -1,
                           nullptr, &StatusNotifierItem::on_registered, self);
  }

  // Also runs at the start when nobody owns the watcher's name, and when the connection closes.
  // The watch stays active, so a later watcher leads back to on_watcher_appeared.
  static void on_watcher_vanished(GDBusConnection*, const gchar*, gpointer self) {
    auto* tray = static_cast<StatusNotifierItem*>(self);
    tray->say_no_tray("no tray host is running");
    tray->set_shown(false);
  }

  // Any reply counts as acceptance, since its content is not needed. An error hides the icon again
  // even if build() had set it as shown because the watcher's name had an owner.
  static void on_registered(GObject* source, GAsyncResult* result, gpointer self) {
    auto* tray = static_cast<StatusNotifierItem*>(self);
    GError* err = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &err);
    if (reply) {
      g_variant_unref(reply);
      return tray->set_shown(true);
    }
    GErrorPtr owned(err);
    tray->say_no_tray(std::string("the tray host refused the icon (") + (err ? err->message : "unknown error") + ")");
    tray->set_shown(false);
  }

  // Every path answers the invocation exactly once, as GDBus requires; an unanswered call would
  // leave the host waiting until its timeout.
  static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                      GVariant* params, GDBusMethodInvocation* invocation, gpointer self) {
    auto* tray = static_cast<StatusNotifierItem*>(self);
    const std::string m = method;
    gint32 x = 0, y = 0;
    // Has to leave before the unpacking below: Scroll carries an integer and a string, not two
    // integers. It is acknowledged and otherwise ignored.
    if (m == "Scroll") return g_dbus_method_invocation_return_value(invocation, nullptr);
    g_variant_get(params, "(ii)", &x, &y);
    MouseButton button = MouseButton::Left;
    if (m == "ContextMenu") button = MouseButton::Right;
    else if (m == "SecondaryActivate") button = MouseButton::Middle;
    else if (m != "Activate")
      return g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD,
                                                   "No method %s", method);
    // Answered before the icon handler runs, so that the host does not wait for whatever the
    // handler does.
    g_dbus_method_invocation_return_value(invocation, nullptr);
    // The host reports a finished click; the icon handler sees press and release as a toolkit would.
    if (!tray->m_on_icon) return;
    using Kind = TrayIconEvent::Kind;
    // One Activate at 10, 20 thus becomes a left press and a left release, both at 10, 20.
    tray->m_on_icon(TrayIconEvent{Kind::Click, button, ButtonState::Pressed, x, y});
    tray->m_on_icon(TrayIconEvent{Kind::Click, button, ButtonState::Released, x, y});
  }

  // The process that owns the watcher's name, by its command name; asked of the bus itself, which answers at once.
  std::string watcher_process() const {
    GError* err = nullptr;
    // The wait is limited to 2000 milliseconds because the caller is blocked meanwhile. When
    // nobody owns the name the bus answers with an error, and the watcher's name is returned
    // instead.
    GVariant* reply = g_dbus_connection_call_sync(
        m_connection.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "GetConnectionUnixProcessID", g_variant_new("(s)", kWatcherName), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, &err);
    if (!reply) {
      GErrorPtr owned(err);
      return kWatcherName;
    }
    guint32 pid = 0;
    g_variant_get(reply, "(u)", &pid);
    g_variant_unref(reply);
    std::string name;
    // The process may have ended since the bus answered; the file then does not open and the
    // fallback name is used. A line "panel\n" for process 1234 gives "panel (pid 1234)".
    if (FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/comm").c_str(), "r")) {
      char line[64] = {};
      if (std::fgets(line, sizeof line, f)) name = line;
      std::fclose(f);
    }
    while (!name.empty() && (name.back() == '\n' || name.back() == ' ')) name.pop_back();
    return name.empty() ? std::string(kWatcherName) : name + " (pid " + std::to_string(pid) + ")";
  }

  // Returns a floating variant that GDBus takes over. Values are read from the members at the
  // moment of asking, so a change needs only the member and, for hosts that cache, a signal.
  static GVariant* on_get_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name,
                                   GError** error, gpointer self) {
    auto* tray = static_cast<StatusNotifierItem*>(self);
    const std::string n = name;
    if (n == "Category") return g_variant_new_string("ApplicationStatus");
    if (n == "Id") return g_variant_new_string(tray->m_layout.id.c_str());
    // Title keeps the tooltip given to build(), while ToolTip below follows show_tooltip().
    if (n == "Title") return g_variant_new_string(tray->m_layout.tooltip.c_str());
    if (n == "Status") return g_variant_new_string("Active");
    if (n == "WindowId") return g_variant_new_int32(0);
    if (n == "IconPixmap") return pixmap_variant(tray->m_pixmaps);
    // Hosts get an empty array for the unused images, and empty strings for the names below, so
    // each declared property has an answer of its declared type.
    if (n == "OverlayIconPixmap" || n == "AttentionIconPixmap") return pixmap_variant({});
    if (n == "IconName" || n == "OverlayIconName" || n == "AttentionIconName" || n == "AttentionMovieName" ||
        n == "IconThemePath")
      return g_variant_new_string("");
    // The four parts are an icon name, icon images, a title and a body. The text travels as the
    // title and the other parts stay empty.
    if (n == "ToolTip")
      return g_variant_new("(s@a(iiay)ss)", "", pixmap_variant({}), tray->m_tooltip.c_str(), "");
    // Follows the layout: true asks the host to prefer the menu over sending Activate.
    if (n == "ItemIsMenu") return g_variant_new_boolean(tray->m_layout.menu_on_left_click);
    if (n == "Menu") return g_variant_new_object_path(kMenuPath);
    // A null result must come with the error set, or GDBus has nothing to send back.
    g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "No property %s", name);
    return nullptr;
  }

  std::function<void(const TrayIconEvent&)> m_on_icon;
  std::vector<Pixmap> m_pixmaps;
  std::string m_tooltip;
  // Null when there is no session bus; host_name(), show_tooltip() and the destructor test for
  // that.
  GObjectPtr<GDBusConnection> m_connection;
  // Zero means not registered, and likewise not watching for m_watch, so the destructor can undo a
  // build() that stopped halfway.
  guint m_registration = 0;
  guint m_watch = 0;
  // Set in build() before the watch starts, because on_watcher_appeared sends it to the watcher.
  std::string m_bus_name;
  std::function<void(const std::string&)> m_no_host;
};

}  // namespace

// no_host may be empty. It receives a readable reason, possibly from within build() and possibly
// more than once, since it is called each time the watcher goes away or refuses the icon.
std::unique_ptr<SniTray> make_sni_tray(std::function<void(const std::string&)> no_host) {
  return std::make_unique<StatusNotifierItem>(std::move(no_host));
}

}  // namespace mavo::platform::gtk
