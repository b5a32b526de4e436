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
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/linux/gtk_tray_menu.h"
#include "platform/tray.h"
#include "shell/config.h"
#include "shell/tray.h"
#include "tests/common/xvfb.h"  // Xlib last: its macros clash with the test framework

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
  explicit TrayManager(const std::string& display) : m_dpy(XOpenDisplay(display.c_str())) {
    Window root = DefaultRootWindow(m_dpy);
    m_window = XCreateSimpleWindow(m_dpy, root, 0, 0, 200, 40, 0, 0, 0);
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
  // The tray the host uses, built as start-up builds it; heard takes every change of shown().
  void build() {
    tray = platform::make_tray();
    tray->set_shown_handler([this](bool shown) { heard.push_back(shown); });
    platform::TrayLayout layout;
    layout.id = "mavo";
    layout.tooltip = "Mavo";
    layout.icon_png = generated::icon_png();
    layout.menu = tray_menu();
    layout.menu_on_left_click = false;
    ASSERT_TRUE(tray->build(layout, [](const std::string&) {}, [](const platform::TrayIconEvent&) {}).ok());
  }
  const std::string& display() { return session().x.display(); }

  std::unique_ptr<platform::Tray> tray;
  std::vector<bool> heard;
  std::string log;
};

TEST_F(LinuxTray, WithoutAStatusNotifierHostTheIconDocksInTheTrayManager) {
  TrayManager manager(display());
  build();
  EXPECT_TRUE(tray->shown()) << "the pages learn of the icon from the start";
  ASSERT_TRUE(pump_until([&] { return manager.holding() == 1; }, [&] { manager.serve(); }))
      << "the icon never asked the tray manager to dock it";
  EXPECT_TRUE(tray->shown());
  EXPECT_TRUE(heard.empty());
  tray.reset();
  EXPECT_TRUE(pump_until([&] { return manager.holding() == 0; }, [&] { manager.serve(); }));
  EXPECT_EQ(testing::internal::GetCapturedStderr().find("no tray icon"), std::string::npos) << "said there was no tray";
  testing::internal::CaptureStderr();
}

TEST_F(LinuxTray, TheIconFollowsATrayManagerThatComesAndGoes) {
  build();
  EXPECT_FALSE(tray->shown());
  {
    TrayManager first(display());
    ASSERT_TRUE(pump_until([&] { return first.holding() == 1; }, [&] { first.serve(); })) << "the first manager";
    ASSERT_TRUE(pump_until([&] { return heard == std::vector<bool>{true}; })) << "heard " << heard.size();
  }
  ASSERT_TRUE(pump_until([&] { return heard == std::vector<bool>{true, false}; })) << "heard " << heard.size();
  EXPECT_FALSE(tray->shown());
  TrayManager second(display());
  ASSERT_TRUE(pump_until([&] { return second.holding() == 1; }, [&] { second.serve(); })) << "the second manager";
  ASSERT_TRUE(pump_until([&] { return heard == std::vector<bool>{true, false, true}; })) << "heard " << heard.size();
  EXPECT_TRUE(tray->shown());
}

TEST_F(LinuxTray, AStatusNotifierHostTakesTheIconOverAndHandsItBack) {
  TrayManager manager(display());
  build();
  ASSERT_TRUE(pump_until([&] { return manager.holding() == 1; }, [&] { manager.serve(); }));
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

}  // namespace
}  // namespace mavo
