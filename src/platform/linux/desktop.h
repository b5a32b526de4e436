#pragma once
// GTK 3 + WebKitGTK 4.1 windows and web views.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <deque>
#include <mutex>
#include <set>

#include "platform/linux/click_focus.h"
#include "platform/linux/gobject_ptr.h"
#include "platform/linux/window_paint.h"
#include "platform/platform.h"

namespace mavo::platform::gtk {

class GtkDesktop;
struct Strut;

// Any thread. Host-to-page messages whose bytes are still held: each is let go
// once its call has been handed to the web process.
std::size_t bridge_messages_held();

class GtkWebWindow final : public WebWindow {
 public:
  GtkWebWindow(GtkDesktop& desktop, const WindowSetup& desc, GtkWidget* window, WebKitWebView* view)
      : m_desktop(desktop), m_label(desc.label), m_takes_focus(desc.focused), m_window(window), m_view(view),
        m_paint(window) {
    g_signal_connect(m_window, "configure-event", G_CALLBACK(&GtkWebWindow::on_configure), this);
    if (!desc.focused) m_click_focus = std::make_unique<ClickFocus>(window, GTK_WIDGET(view));
  }
  // Main thread. Starts the page's navigation, now or when it is next allowed to.
  void navigate(const std::string& url, bool now);
  // Starts a navigation that was held back; nothing when none is.
  void navigate_held();
  const std::string& label() const override { return m_label; }
  void show() override;
  void hide() override;
  void focus() override;
  void return_focus() override;
  void unminimize() override;
  bool visible() const override;
  bool minimized() const override;
  void set_always_on_top(bool on) override;
  void set_size(Size logical) override;
  void set_position(Point physical) override;
  Point outer_position() const override;
  Size outer_size() const override;
  double scale_factor() const override;
  std::optional<MonitorInfo> current_monitor() const override;
  Point cursor_position() const override;
  void start_dragging(std::optional<Point> grip) override;
  bool being_dragged() const override { return m_drag_grip.has_value(); }
  ShapeSupport shape_support() const override;
  Result<void> set_shape(const WindowShape& shape) override;
  void set_move_handler(std::function<void(Point)> handler) override;
  void call_bridge(const std::string& function, const std::string& args_json) override;
  void reload() override;
  void show_picture(Underlay picture) override;
  void clear_picture() override;
  std::string page_url() const override;

  GtkWidget* gtk_window() const { return m_window; }
  WebKitWebView* view() const { return m_view; }
  // Main thread. Another window of the program is being given the keys.
  void keys_sent_elsewhere() {
    if (m_click_focus) m_click_focus->keys_sent_elsewhere();
  }

 private:
  static gboolean on_configure(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_drag_motion(GtkWidget*, GdkEventMotion* event, gpointer self);
  static gboolean on_drag_release(GtkWidget*, GdkEventButton* event, gpointer self);
  static gboolean on_drag_broken(GtkWidget*, GdkEvent*, gpointer self);
  void drag_to(double root_x, double root_y);
  // The pointer carries the window no more.
  void end_drag();
  // Whether the pointer still carries the window: a drag whose release went
  // unheard ends once the button is seen up.
  bool carried();
  int scale() const;
  GdkRectangle frame() const;  // logical pixels

  GtkDesktop& m_desktop;
  std::string m_label;
  bool m_takes_focus;
  GtkWidget* m_window;   // owned by GTK's toplevel list; never destroyed
  WebKitWebView* m_view;  // owned by m_window
  WindowPaint m_paint;
  std::unique_ptr<ClickFocus> m_click_focus;  // a window made without the focus takes it only when clicked
  std::function<void(Point)> m_on_move;
  std::optional<Point> m_last_position;
  std::optional<Point> m_placed;  // logical; where the window was when hidden, or was moved to since
  std::string m_held_url;
  std::optional<Point> m_drag_grip;  // logical; set while the pointer carries the window
  bool m_drag_connected = false;
};

class GtkDesktop final : public Desktop {
 public:
  explicit GtkDesktop(const DesktopOptions& options);
  ~GtkDesktop() override;
  void set_request_handler(RequestHandler handler) override { m_handler = std::move(handler); }
  void set_close_handler(std::function<void(WebWindow&)> handler) override { m_on_close = std::move(handler); }
  void set_visibility_handler(std::function<void(WebWindow&, bool)> handler) override {
    m_on_visibility = std::move(handler);
  }
  void set_crash_handler(std::function<void(WebWindow&, const std::string&)> handler) override {
    m_on_crash = std::move(handler);
  }
  void set_load_handler(std::function<void(WebWindow&)> handler) override { m_on_load = std::move(handler); }
  void set_placement_handler(std::function<void(WebWindow&)> handler) override {
    m_on_placement = std::move(handler);
  }
  // Main thread: the page of that window is asked to load (true) or its new
  // page has committed (false). WebKit starts a web process for the pages
  // being loaded, later, on its own run loop: a crash meanwhile names them.
  void page_loading(const std::string& label, bool loading);
  // Main thread: the window moved, or its page's address changed.
  void placed(GtkWebWindow& window) {
    if (m_on_placement) m_on_placement(window);
  }
  bool composited() const override;
  void set_compositing_handler(std::function<void(bool)> handler) override { m_on_compositing = std::move(handler); }
  void set_work_area_handler(std::function<void()> handler) override { m_on_work_area = std::move(handler); }
  // Main thread: `to` is being given the keys; the program's other windows keep from taking them.
  void keys_sent_to(const GtkWebWindow& to) {
    for (auto& w : m_windows)
      if (w.get() != &to) w->keys_sent_elsewhere();
  }
  // Main thread. The docks' struts while the window manager publishes no work
  // area, as the server last told; none while it publishes one, or when they
  // are not followed (then read each time).
  std::optional<std::vector<Strut>> dock_struts() const;
  Result<WebWindow*> create_window(const WindowSetup& desc) override;
  WebWindow* window(std::string_view label) override;
  std::vector<WebWindow*> windows() override;
  void load_held_pages() override;
  void post_to_main(std::function<void()> fn) override;
  int run() override;
  void exit(int code) override;

  // Signal trampolines.
  static void on_scheme_request(WebKitURISchemeRequest* request, gpointer self);
  static gboolean on_delete(GtkWidget* widget, GdkEvent*, gpointer self);
  static void on_map_changed(GtkWidget* widget, gpointer self);
  static void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer self);
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
  static void on_uri_changed(WebKitWebView* view, GParamSpec*, gpointer self);
  static void on_composited_changed(GdkScreen* screen, gpointer self);
  static void on_monitors_changed(GdkScreen* screen, gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer);
  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self);
  static WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer self);

 private:
  static gboolean drain(gpointer self);
  static gboolean on_work_area_events(gint fd, GIOCondition, gpointer self);
  // Reads every event of the work area's connection; the handler hears once of those that changed it.
  void read_work_area_events();
  void work_area_changed();
  void follow_work_area();
  GtkWebWindow* find(GtkWidget* widget);
  GtkWebWindow* find(WebKitWebView* view);

  DesktopOptions m_options;
  gtk::GObjectPtr<WebKitWebContext> m_context;
  std::vector<std::unique_ptr<GtkWebWindow>> m_windows;
  RequestHandler m_handler;
  std::function<void(WebWindow&)> m_on_close;
  std::function<void(WebWindow&, bool)> m_on_visibility;
  std::function<void(WebWindow&, const std::string&)> m_on_crash;
  std::function<void(WebWindow&)> m_on_load;
  std::function<void(WebWindow&)> m_on_placement;
  std::function<void(bool)> m_on_compositing;
  std::function<void()> m_on_work_area;
  struct WorkArea;  // what follows the work area, on a connection of its own
  std::unique_ptr<WorkArea> m_work_area;
  guint m_work_area_told = 0;  // an idle call that tells the handler, while one is due
  std::mutex m_queue_mutex;
  std::deque<std::function<void()>> m_queue;
  bool m_drain_scheduled = false;
  int m_exit_code = 0;
  std::set<std::string> m_loading;  // labels of the pages asked to load and not committed yet
};

}  // namespace mavo::platform::gtk
