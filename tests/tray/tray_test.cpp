// The Linux tray on an X server and a session bus of the test's own: while no
// StatusNotifierItem host runs, the icon docks in an XEmbed tray manager,
// follows managers that come and go, and hands over to a host and back; and
// the XEmbed icon's menu.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/linux/gtk_tray_menu.h"
#include "platform/tray.h"
#include "shell/config.h"
#include "shell/tray.h"
#include "tests/common/xvfb.h"  // Xlib last: its macros clash with the test framework
#include <gdk/gdkx.h>          // Xlib too

namespace mavo {
namespace {

using platform::TrayItemKind;

// A session bus of the program's own; $DBUS_SESSION_BUS_ADDRESS points at it.
class PrivateBus {
 public:
  bool start() {
    int fds[2];
    if (pipe(fds) != 0) return false;
    const std::string fd = std::to_string(fds[1]);
    m_pid = fork();
    if (m_pid == 0) {
      close(fds[0]);
      execlp("dbus-daemon", "dbus-daemon", "--session", "--nofork", ("--print-address=" + fd).c_str(),
             static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    if (m_pid < 0) return close(fds[0]), false;
    std::string address;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') address += c;
    close(fds[0]);
    if (address.empty()) return false;
    setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    return true;
  }
  ~PrivateBus() {
    if (m_pid > 0) kill(m_pid, SIGTERM), waitpid(m_pid, nullptr, 0);
  }

 private:
  pid_t m_pid = -1;
};

// One X server, toolkit and bus for the whole program: the toolkit can open
// its display only once.
struct Session {
  test_support::PrivateXvfb x;
  PrivateBus bus;
  bool ok = false;
};
Session& session() {
  static Session s;
  static const bool started = [] {
    setenv("NO_AT_BRIDGE", "1", 1);
    return s.ok = s.x.start(640, 480) && s.bus.start() && gtk_init_check(nullptr, nullptr);
  }();
  (void)started;
  return s;
}

// Runs the toolkit's loop (and whatever else is given) until pred holds.
bool pump_until(const std::function<bool()>& pred, const std::function<void()>& also = {},
                std::chrono::seconds limit = std::chrono::seconds(60)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    g_main_context_iteration(nullptr, FALSE);
    if (also) also();
    usleep(1000);
  }
  return true;
}

// An XEmbed tray manager as a panel holds one: it owns the screen's tray
// selection, says so on the root window and docks every icon that asks. It
// ends as a panel process ends, by closing its connection; the icons it held
// go back to the root window through its save-set.
class TrayManager {
 public:
  // How its selection window names its program: by its class, or as trayer's
  // does, by a title and a process id alone.
  enum class Named { by_class, like_trayer };
  explicit TrayManager(const std::string& display, Named named = Named::by_class)
      : m_dpy(XOpenDisplay(display.c_str())) {
    Window root = DefaultRootWindow(m_dpy);
    m_window = XCreateSimpleWindow(m_dpy, root, 0, 0, 200, 40, 0, 0, 0);
    if (named == Named::by_class) {
      XClassHint hint{const_cast<char*>("trayer"), const_cast<char*>("Trayer")};
      XSetClassHint(m_dpy, m_window, &hint);
    } else {
      XStoreName(m_dpy, m_window, "panel");
      const long pid = ::getpid();
      XChangeProperty(m_dpy, m_window, atom("_NET_WM_PID"), XA_CARDINAL, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(&pid), 1);
    }
    Atom selection = atom("_NET_SYSTEM_TRAY_S0");
    XSetSelectionOwner(m_dpy, selection, m_window, CurrentTime);
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = root;
    e.xclient.message_type = atom("MANAGER");
    e.xclient.format = 32;
    e.xclient.data.l[0] = CurrentTime;
    e.xclient.data.l[1] = static_cast<long>(selection);
    e.xclient.data.l[2] = static_cast<long>(m_window);
    XSendEvent(m_dpy, root, False, StructureNotifyMask, &e);
    XSync(m_dpy, False);
  }
  ~TrayManager() { XCloseDisplay(m_dpy); }

  void serve() {
    while (XPending(m_dpy)) {
      XEvent e;
      XNextEvent(m_dpy, &e);
      if (e.type == ClientMessage && e.xclient.message_type == atom("_NET_SYSTEM_TRAY_OPCODE") &&
          e.xclient.data.l[1] == 0 /* SYSTEM_TRAY_REQUEST_DOCK */) {
        dock(static_cast<Window>(e.xclient.data.l[2]));
      }
    }
  }
  // Icons docked here now.
  std::size_t holding() const {
    Window root, parent, *children = nullptr;
    unsigned n = 0;
    if (!XQueryTree(m_dpy, m_window, &root, &parent, &children, &n)) return 0;
    if (children) XFree(children);
    return n;
  }

  std::vector<Window> docked;  // every icon that asked, in order

 private:
  static int ignore(Display*, XErrorEvent*) { return 0; }
  void dock(Window icon) {
    docked.push_back(icon);
    // An icon may be gone by now; the toolkit's handler would end the program.
    XSync(m_dpy, False);
    XErrorHandler toolkit = XSetErrorHandler(&TrayManager::ignore);
    XAddToSaveSet(m_dpy, icon);
    XReparentWindow(m_dpy, icon, m_window, 0, 0);
    XMapWindow(m_dpy, icon);
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = icon;
    e.xclient.message_type = atom("_XEMBED");
    e.xclient.format = 32;
    e.xclient.data.l[0] = CurrentTime;
    e.xclient.data.l[1] = 0;  // XEMBED_EMBEDDED_NOTIFY
    e.xclient.data.l[3] = static_cast<long>(m_window);
    XSendEvent(m_dpy, icon, False, NoEventMask, &e);
    XSync(m_dpy, False);
    XSetErrorHandler(toolkit);
  }
  Atom atom(const char* name) { return XInternAtom(m_dpy, name, False); }

  Display* m_dpy;
  Window m_window;
};

// A StatusNotifierItem host's watcher on a connection of its own.
class Watcher {
 public:
  Watcher() {
    m_connection = g_dbus_connection_new_for_address_sync(
        g_getenv("DBUS_SESSION_BUS_ADDRESS"),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    static GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(
        "<node><interface name='org.kde.StatusNotifierWatcher'>"
        "<method name='RegisterStatusNotifierItem'><arg name='service' type='s' direction='in'/></method>"
        "</interface></node>",
        nullptr);
    static const GDBusInterfaceVTable vtable = {&Watcher::on_call, nullptr, nullptr, {}};
    m_object = g_dbus_connection_register_object(m_connection, "/StatusNotifierWatcher", info->interfaces[0], &vtable,
                                                 this, nullptr, nullptr);
    m_name = g_bus_own_name_on_connection(m_connection, "org.kde.StatusNotifierWatcher", G_BUS_NAME_OWNER_FLAGS_NONE,
                                          nullptr, nullptr, nullptr, nullptr);
  }
  ~Watcher() {
    g_bus_unown_name(m_name);
    g_dbus_connection_unregister_object(m_connection, m_object);
    g_dbus_connection_close_sync(m_connection, nullptr, nullptr);
    g_object_unref(m_connection);
  }
  std::vector<std::string> registered;

 private:
  static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* params,
                      GDBusMethodInvocation* invocation, gpointer self) {
    const gchar* service = nullptr;
    g_variant_get(params, "(&s)", &service);
    static_cast<Watcher*>(self)->registered.emplace_back(service);
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }
  GDBusConnection* m_connection;
  guint m_object = 0, m_name = 0;
};

class LinuxTray : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!session().ok) GTEST_SKIP() << "Xvfb or dbus-daemon is missing";
    testing::internal::CaptureStderr();
  }
  void TearDown() override {
    tray.reset();
    pump_until([] { return !g_main_context_pending(nullptr); });
    if (session().ok) log = testing::internal::GetCapturedStderr();
  }
  // The tray the host uses, built as start-up builds it; heard takes every
  // change of shown(), clicks every icon event, chosen every menu choice.
  void build() {
    tray = platform::make_tray();
    tray->set_shown_handler([this](bool shown) { heard.push_back(shown); });
    platform::TrayLayout layout;
    layout.id = "mavo";
    layout.tooltip = "Mavo";
    layout.icon_png = generated::icon_png();
    layout.menu = tray_menu();
    layout.menu_on_left_click = false;
    layout.notice_action = {"try_now", "Try now", TrayItemKind::Plain};
    auto built = tray->build(
        layout, [this](const std::string& id) { chosen.push_back(id); },
        [this](const platform::TrayIconEvent& e) { clicks.push_back(e); });
    ASSERT_TRUE(built.ok()) << built.error().message;
  }
  const std::string& display() { return session().x.display(); }

  std::unique_ptr<platform::Tray> tray;
  std::vector<bool> heard;
  std::vector<platform::TrayIconEvent> clicks;
  std::vector<std::string> chosen;
  std::string log;
};

// The toolkit's own widget of the icon that a tray manager docked.
GtkWidget* docked_icon(Window xid) {
  GdkWindow* window = gdk_x11_window_lookup_for_display(gdk_display_get_default(), xid);
  if (!window) return nullptr;
  gpointer widget = nullptr;
  gdk_window_get_user_data(window, &widget);
  return widget ? GTK_WIDGET(widget) : nullptr;
}

// A key pressed on the focused icon, as the tray manager passes it on.
void press_key(GtkWidget* icon, guint keyval, GdkModifierType state) {
  GdkDisplay* display = gdk_display_get_default();
  GdkKeymapKey* keys = nullptr;
  gint n = 0;
  GdkEvent* event = gdk_event_new(GDK_KEY_PRESS);
  event->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(icon)));
  event->key.send_event = TRUE;
  event->key.time = GDK_CURRENT_TIME;
  event->key.state = state;
  event->key.keyval = keyval;
  if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(display), keyval, &keys, &n) && n > 0)
    event->key.hardware_keycode = static_cast<guint16>(keys[0].keycode);
  g_free(keys);
  gdk_event_set_device(event, gdk_seat_get_keyboard(gdk_display_get_default_seat(display)));
  gtk_widget_event(icon, event);
  gdk_event_free(event);
}

// Whether a menu of the toolkit is open on the screen now.
bool a_menu_is_open() {
  bool open = false;
  GList* windows = gtk_window_list_toplevels();
  for (GList* l = windows; l; l = l->next) {
    GtkWidget* w = GTK_WIDGET(l->data);
    GtkWidget* child = GTK_IS_BIN(w) ? gtk_bin_get_child(GTK_BIN(w)) : nullptr;
    if (child && GTK_IS_MENU(child) && gtk_widget_get_mapped(w)) open = true;
  }
  g_list_free(windows);
  return open;
}

TEST_F(LinuxTray, WithoutAStatusNotifierHostTheIconDocksInTheTrayManager) {
  TrayManager manager(display());
  build();
  EXPECT_TRUE(tray->shown()) << "the pages learn of the icon from the start";
  ASSERT_TRUE(pump_until([&] { return manager.holding() == 1; }, [&] { manager.serve(); }))
      << "the icon never asked the tray manager to dock it";
  EXPECT_TRUE(tray->shown());
  const auto after = std::chrono::steady_clock::now() + std::chrono::seconds(6);
  pump_until([&] { return std::chrono::steady_clock::now() > after; }, [&] { manager.serve(); });
  EXPECT_TRUE(tray->shown()) << "docked, and no longer shown";
  EXPECT_TRUE(heard.empty());
  tray.reset();
  EXPECT_TRUE(pump_until([&] { return manager.holding() == 0; }, [&] { manager.serve(); }));
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_EQ(said.find("no tray icon"), std::string::npos) << "said there was no tray";
  EXPECT_NE(said.find("mavo: Tray: in the XEmbed tray of trayer\n"), std::string::npos) << said;
  testing::internal::CaptureStderr();
}

// A manager that owns the tray but never docks the icon shows nothing: the
// icon counts as shown only while a manager may still dock it, and the pages
// then hear that there is none; a dock later still shows it.
TEST_F(LinuxTray, AnIconNoTrayManagerDocksIsNotCountedAsShown) {
  TrayManager manager(display());
  build();
  ASSERT_TRUE(pump_until([&] { return !tray->shown(); }, {}, std::chrono::seconds(20)))
      << "shown while no manager has docked it";
  EXPECT_EQ(heard, std::vector<bool>{false});
  ASSERT_TRUE(pump_until([&] { return manager.holding() == 1 && tray->shown(); }, [&] { manager.serve(); }));
  EXPECT_EQ(heard, (std::vector<bool>{false, true}));
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("no tray icon: the tray manager did not take the icon"), std::string::npos) << said;
  testing::internal::CaptureStderr();
}

// The item cannot be made on the session bus (its object path is taken):
// the program goes on, and an X11 panel's tray shows the icon.
TEST_F(LinuxTray, AStatusNotifierItemThatCannotBeMadeLeavesTheXembedIcon) {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  ASSERT_TRUE(bus);
  GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(
      "<node><interface name='org.kde.StatusNotifierItem'><property name='Id' type='s' access='read'/></interface></node>",
      nullptr);
  static const GDBusInterfaceVTable vtable = {nullptr, nullptr, nullptr, {}};
  const guint taken =
      g_dbus_connection_register_object(bus, "/StatusNotifierItem", info->interfaces[0], &vtable, nullptr, nullptr, nullptr);
  ASSERT_NE(taken, 0u);
  TrayManager manager(display());
  build();
  EXPECT_TRUE(pump_until([&] { return manager.holding() == 1 && tray->shown(); }, [&] { manager.serve(); }))
      << "no icon in the tray manager";
  tray.reset();
  g_dbus_connection_unregister_object(bus, taken);
  g_dbus_node_info_unref(info);
  g_object_unref(bus);
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("StatusNotifierItem could not be made"), std::string::npos) << said;
  testing::internal::CaptureStderr();
}

// A keyboard user focuses the docked icon: Return is a left click, and the
// menu key opens the menu, as the right button does.
TEST_F(LinuxTray, TheXembedIconAnswersTheKeys) {
  TrayManager manager(display());
  build();
  ASSERT_TRUE(pump_until([&] { return manager.holding() == 1 && tray->shown(); }, [&] { manager.serve(); }));
  GtkWidget* icon = docked_icon(manager.docked.back());
  ASSERT_TRUE(icon) << "the docked window is not the toolkit's";
  using platform::ButtonState;
  using platform::MouseButton;
  using Kind = platform::TrayIconEvent::Kind;
  const std::vector<platform::TrayIconEvent> left = {{Kind::Click, MouseButton::Left, ButtonState::Pressed},
                                                     {Kind::Click, MouseButton::Left, ButtonState::Released}};
  press_key(icon, GDK_KEY_Return, GdkModifierType(0));
  EXPECT_EQ(clicks, left);
  EXPECT_FALSE(a_menu_is_open());
  clicks.clear();
  press_key(icon, GDK_KEY_Menu, GdkModifierType(0));
  ASSERT_EQ(clicks.size(), 2u);
  EXPECT_EQ(clicks[0].button, MouseButton::Right);
  EXPECT_EQ(clicks[1].state, ButtonState::Released);
  EXPECT_TRUE(pump_until([] { return a_menu_is_open(); }, {}, std::chrono::seconds(10))) << "the menu key opened no menu";
}

// While a page waits to come back, the icon's tooltip and the top of its
// menu say so; the notice's items choose Try now.
TEST_F(LinuxTray, ANoticeShowsInTheTooltipAndAtopTheMenu) {
  TrayManager manager(display());
  build();
  ASSERT_TRUE(pump_until([&] { return manager.holding() == 1 && tray->shown(); }, [&] { manager.serve(); }));
  GtkWidget* icon = docked_icon(manager.docked.back());
  ASSERT_TRUE(icon);
  ASSERT_TRUE(tray->set_notice(std::string("Mavo's window stopped; trying again in 9 s")).ok());
  gchar* tip = gtk_widget_get_tooltip_text(icon);
  EXPECT_STREQ(tip, "Mavo's window stopped; trying again in 9 s");
  g_free(tip);
  ASSERT_TRUE(tray->set_notice(std::nullopt).ok());
  tip = gtk_widget_get_tooltip_text(icon);
  EXPECT_STREQ(tip, "Mavo");
  g_free(tip);
}

// The tray's own lines in what was said, in order.
std::vector<std::string> tray_lines(const std::string& said) {
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < said.size();) {
    std::size_t end = said.find('\n', at);
    if (end == std::string::npos) end = said.size();
    const std::string line = said.substr(at, end - at);
    if (line.rfind("mavo: Tray: ", 0) == 0) lines.push_back(line.substr(12));
    at = end + 1;
  }
  return lines;
}

// A manager that ends and another that starts (a panel restarted): each
// loss and each new holder is said once, the later loss too; the manager is
// named from its process where its window names no class, as trayer's does.
TEST_F(LinuxTray, TheIconFollowsATrayManagerThatComesAndGoes) {
  build();
  EXPECT_FALSE(tray->shown());
  {
    TrayManager first(display(), TrayManager::Named::like_trayer);
    ASSERT_TRUE(pump_until([&] { return first.holding() == 1; }, [&] { first.serve(); })) << "the first manager";
    ASSERT_TRUE(pump_until([&] { return heard == std::vector<bool>{true}; })) << "heard " << heard.size();
  }
  ASSERT_TRUE(pump_until([&] { return heard == std::vector<bool>{true, false}; })) << "heard " << heard.size();
  EXPECT_FALSE(tray->shown());
  {
    TrayManager second(display());
    ASSERT_TRUE(pump_until([&] { return second.holding() == 1; }, [&] { second.serve(); })) << "the second manager";
    ASSERT_TRUE(pump_until([&] { return heard == std::vector<bool>{true, false, true}; })) << "heard " << heard.size();
    EXPECT_TRUE(tray->shown());
  }
  ASSERT_TRUE(pump_until([&] { return heard == std::vector<bool>{true, false, true, false}; }));
  pump_until([] { return !g_main_context_pending(nullptr); });
  const std::string said = testing::internal::GetCapturedStderr();
  testing::internal::CaptureStderr();
  std::string comm;
  if (FILE* f = std::fopen("/proc/self/comm", "r")) {
    char line[64] = {};
    if (std::fgets(line, sizeof line, f)) comm = line;
    std::fclose(f);
  }
  if (!comm.empty() && comm.back() == '\n') comm.pop_back();
  const std::string none = "; it shows when a tray starts (a second launch opens the panel meanwhile)";
  EXPECT_EQ(tray_lines(said), (std::vector<std::string>{
                                  "no tray icon: no tray host is running" + none,
                                  "in the XEmbed tray of " + comm + " (pid " + std::to_string(::getpid()) + ")",
                                  "no tray icon: the tray manager ended" + none,
                                  "in the XEmbed tray of trayer",
                                  "no tray icon: the tray manager ended" + none,
                              }))
      << said;
}

TEST_F(LinuxTray, AStatusNotifierHostTakesTheIconOverAndHandsItBack) {
  TrayManager manager(display());
  build();
  ASSERT_TRUE(pump_until([&] { return manager.holding() == 1 && tray->shown(); }, [&] { manager.serve(); }));
  heard.clear();
  auto watcher = std::make_unique<Watcher>();
  ASSERT_TRUE(pump_until([&] { return !watcher->registered.empty(); }, [&] { manager.serve(); }))
      << "the item never registered with the host";
  EXPECT_EQ(watcher->registered[0], "org.kde.StatusNotifierItem-" + std::to_string(::getpid()) + "-1");
  ASSERT_TRUE(pump_until([&] { return manager.holding() == 0; }, [&] { manager.serve(); }))
      << "the XEmbed icon stayed beside the host's";
  watcher.reset();
  const std::size_t asked = manager.docked.size();
  ASSERT_TRUE(
      pump_until([&] { return manager.holding() == 1 && manager.docked.size() > asked; }, [&] { manager.serve(); }))
      << "the icon did not come back to the tray manager";
  EXPECT_TRUE(tray->shown());
  EXPECT_TRUE(heard.empty()) << "the pages heard of a gap between the two trays";
}

// ---- the XEmbed icon's menu ----

std::vector<GtkWidget*> entries(GtkMenu* menu) {
  std::vector<GtkWidget*> out;
  GList* children = gtk_container_get_children(GTK_CONTAINER(menu));
  for (GList* l = children; l; l = l->next) out.push_back(GTK_WIDGET(l->data));
  g_list_free(children);
  return out;
}

class GtkMenuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!session().ok) GTEST_SKIP() << "Xvfb or dbus-daemon is missing";
  }
  GtkWidget* item(platform::gtk::GtkTrayMenu& menu, const std::string& id) {
    const auto& items = tray_menu();
    for (std::size_t i = 0; i < items.size(); ++i)
      if (items[i].id == id) return entries(menu.menu())[i];
    return nullptr;
  }
  static bool marked(GtkWidget* w) { return gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(w)); }
  std::vector<std::string> chosen;
};

TEST_F(GtkMenuTest, HoldsTheTrayMenusEntriesInOrder) {
  platform::gtk::GtkTrayMenu menu(tray_menu(), [](const std::string&) {});
  const auto widgets = entries(menu.menu());
  ASSERT_EQ(widgets.size(), tray_menu().size());
  for (std::size_t i = 0; i < widgets.size(); ++i) {
    const auto& want = tray_menu()[i];
    GtkWidget* w = widgets[i];
    switch (want.kind) {
      case TrayItemKind::Separator:
        EXPECT_TRUE(GTK_IS_SEPARATOR_MENU_ITEM(w)) << i;
        continue;
      case TrayItemKind::Check:
        EXPECT_TRUE(GTK_IS_CHECK_MENU_ITEM(w)) << want.id;
        EXPECT_FALSE(marked(w)) << want.id << " starts checked";
        break;
      case TrayItemKind::Plain:
        EXPECT_FALSE(GTK_IS_CHECK_MENU_ITEM(w)) << want.id;
        break;
    }
    EXPECT_EQ(std::string(gtk_menu_item_get_label(GTK_MENU_ITEM(w))), want.label) << want.id;
    EXPECT_FALSE(gtk_menu_item_get_use_underline(GTK_MENU_ITEM(w))) << want.id;
    EXPECT_TRUE(gtk_widget_get_sensitive(w)) << want.id;
  }
}

TEST_F(GtkMenuTest, AMarkSetFromCodeChoosesNothingAndAChoiceLeavesTheMarkAsSet) {
  platform::gtk::GtkTrayMenu menu(tray_menu(), [this](const std::string& id) { chosen.push_back(id); });
  GtkWidget* pause = item(menu, "pause");
  GtkWidget* click = item(menu, "click_through");
  ASSERT_TRUE(menu.set_checked("pause", true).ok());
  EXPECT_TRUE(marked(pause));
  EXPECT_FALSE(marked(click));
  ASSERT_TRUE(menu.set_checked("pause", false).ok());
  EXPECT_FALSE(marked(pause));
  EXPECT_TRUE(chosen.empty()) << "setting a mark ran the item's choice";
  EXPECT_FALSE(menu.set_checked("quit", true).ok());

  // As a click does: the item is activated. The mark waits for the code's word.
  gtk_menu_item_activate(GTK_MENU_ITEM(pause));
  EXPECT_EQ(chosen, std::vector<std::string>{"pause"});
  EXPECT_FALSE(marked(pause));
  ASSERT_TRUE(menu.set_checked("click_through", true).ok());
  gtk_menu_item_activate(GTK_MENU_ITEM(click));
  EXPECT_TRUE(marked(click));
  for (const char* id : {"toggle", "chat", "awareness", "settings", "quit"})
    gtk_menu_item_activate(GTK_MENU_ITEM(item(menu, id)));
  EXPECT_EQ(chosen,
            (std::vector<std::string>{"pause", "click_through", "toggle", "chat", "awareness", "settings", "quit"}));
}

// The notice's entries sit above the menu, hidden until there is a notice.
TEST_F(GtkMenuTest, AnItemIsRelabelledAndShownOrHidden) {
  std::vector<platform::TrayItem> items = {{"notice", "", TrayItemKind::Plain},
                                           {"try_now", "Try now", TrayItemKind::Plain},
                                           {"notice_separator", "", TrayItemKind::Separator}};
  items.insert(items.end(), tray_menu().begin(), tray_menu().end());
  platform::gtk::GtkTrayMenu menu(items, [this](const std::string& id) { chosen.push_back(id); });
  const auto widgets = entries(menu.menu());
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(menu.set_item(items[i].id, items[i].label, false).ok());
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(gtk_widget_get_visible(widgets[i])) << items[i].id;
  ASSERT_TRUE(menu.set_item("notice", "Mavo's window stopped; trying again in 8 s", true).ok());
  ASSERT_TRUE(menu.set_item("try_now", "Try now", true).ok());
  EXPECT_TRUE(gtk_widget_get_visible(widgets[0]));
  EXPECT_EQ(std::string(gtk_menu_item_get_label(GTK_MENU_ITEM(widgets[0]))), "Mavo's window stopped; trying again in 8 s");
  EXPECT_TRUE(gtk_widget_get_visible(widgets[1]));
  EXPECT_TRUE(gtk_widget_get_visible(widgets[3])) << "the menu proper stays";
  gtk_menu_item_activate(GTK_MENU_ITEM(widgets[1]));
  EXPECT_EQ(chosen, std::vector<std::string>{"try_now"});
  EXPECT_FALSE(menu.set_item("nothing", "", true).ok());
}

}  // namespace
}  // namespace mavo
