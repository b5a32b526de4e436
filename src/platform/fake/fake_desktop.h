#pragma once
// In-memory desktop for host tests: windows record what was done to them and
// the scripts run in them; posted work runs when the test pumps it.
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>

#include "platform/platform.h"

namespace mavo::platform::fake {

class FakeWindow final : public WebWindow {
 public:
  explicit FakeWindow(WindowSetup desc) : desc(std::move(desc)) {}
  const std::string& label() const override { return desc.label; }
  void show() override {
    calls.push_back("show");
    page_loading = true;  // a held page is wanted now
    minimized_ = false;
    mapped(true);
  }
  void hide() override {
    calls.push_back("hide");
    mapped(false);
  }
  void focus() override { calls.push_back("focus"); }
  void return_focus() override { calls.push_back("return_focus"); }
  void unminimize() override { minimized_ = false, calls.push_back("unminimize"); }
  bool visible() const override { return shown; }
  bool minimized() const override { return minimized_; }
  void set_always_on_top(bool on) override { on_top = on, calls.push_back(on ? "on_top" : "not_on_top"); }
  // Physical size follows the logical one through the scale, as on a real screen.
  void set_size(Size logical) override {
    size = {static_cast<int>(logical.width * scale), static_cast<int>(logical.height * scale)};
    calls.push_back("set_size");
  }
  void set_position(Point physical) override {
    bool moved = !(position == physical);
    position = physical;
    if (moved && on_move) on_move(position);
    if (moved && on_placed) on_placed(*this);
  }
  Point outer_position() const override { return position; }
  Size outer_size() const override { return size; }
  double scale_factor() const override { return scale; }
  std::optional<MonitorInfo> current_monitor() const override { return monitor; }
  Point cursor_position() const override { return cursor; }
  void start_dragging(std::optional<Point> from) override {
    calls.push_back("start_dragging");
    grip = from;
  }
  std::optional<Point> grip;
  bool being_dragged() const override { return dragging; }
  bool dragging = false;  // the pointer carries the window
  ShapeSupport shape_support() const override { return support; }
  Result<void> set_shape(const WindowShape& next) override {
    if (!shape_error.empty()) return fail(shape_error);
    shape = next;
    return {};
  }
  // Clicks pass through everywhere.
  bool click_through() const { return shape.click_through; }
  ShapeSupport support;
  WindowShape shape;
  std::string shape_error;
  void set_move_handler(std::function<void(Point)> handler) override { on_move = std::move(handler); }
  // Kept as the call would read written out, which is what tests compare.
  void call_bridge(const std::string& function, const std::string& args_json) override {
    scripts.push_back("window.__MAVO__&&window.__MAVO__." + function + "(" +
                      args_json.substr(1, args_json.size() - 2) + ")");
  }
  void reload() override { calls.push_back("reload"); }
  void show_picture(Underlay picture) override {
    underlay = std::move(picture);
    calls.push_back("show_picture");
    mapped(true);
  }
  void clear_picture() override {
    underlay.reset();
    calls.push_back("clear_picture");
  }
  // As the window system would once the window is next drawn.
  void paint() {
    if (!shown || !underlay || !underlay->on_painted) return;
    std::exchange(underlay->on_painted, nullptr)();
  }
  std::optional<Underlay> underlay;
  bool page_loading = false;  // its navigation has started
  std::string page_url() const override { return url; }

  // As a window system would: told only when the window really maps or unmaps.
  void mapped(bool on) {
    if (shown == on) return;
    shown = on;
    if (on_map) on_map(*this, on);
  }

  WindowSetup desc;
  bool shown = false;
  std::function<void(FakeWindow&, bool)> on_map;
  std::function<void(FakeWindow&)> on_placed;
  std::string url;
  bool minimized_ = false;
  bool on_top = false;
  double scale = 1;
  Point position;
  Size size;
  Point cursor;
  std::optional<MonitorInfo> monitor;
  std::function<void(Point)> on_move;
  std::vector<std::string> calls;
  std::vector<std::string> scripts;
};

class FakeDesktop final : public Desktop {
 public:
  void set_request_handler(RequestHandler handler) override { handler_ = std::move(handler); }
  void set_close_handler(std::function<void(WebWindow&)> handler) override { on_close = std::move(handler); }
  void set_visibility_handler(std::function<void(WebWindow&, bool)> handler) override {
    on_visibility = std::move(handler);
  }
  void set_crash_handler(std::function<void(WebWindow&, const std::string&)> handler) override {
    on_crash = std::move(handler);
  }
  void set_load_handler(std::function<void(WebWindow&)> handler) override { on_load = std::move(handler); }
  void set_placement_handler(std::function<void(WebWindow&)> handler) override { on_placement = std::move(handler); }
  bool composited() const override { return composited_; }
  void set_compositing_handler(std::function<void(bool)> handler) override { on_compositing = std::move(handler); }
  void set_work_area_handler(std::function<void()> handler) override { on_work_area = std::move(handler); }
  Result<WebWindow*> create_window(const WindowSetup& desc) override;
  WebWindow* window(std::string_view label) override;
  std::vector<WebWindow*> windows() override;
  void load_held_pages() override;
  void post_to_main(std::function<void()> fn) override;
  int run() override;
  void exit(int code) override;

  // Test helpers.
  FakeWindow* fake(std::string_view label) { return static_cast<FakeWindow*>(window(label)); }
  // Runs what was posted so far; returns how many ran.
  int pump();
  // Pumps until pred holds or the wait (ms) runs out; by default a bound that
  // holds on a heavily loaded machine (it ends as soon as pred holds).
  bool pump_until(const std::function<bool()>& pred, int timeout_ms = 60000);
  // Sends a request as the named window's page would and waits for the answer.
  WebResponse request(const std::string& window, const std::string& uri, const std::string& body = "",
                      const std::map<std::string, std::string>& headers = {}, const std::string& method = "POST",
                      const std::string& page_uri = "");
  void close_request(const std::string& label);
  // The web process behind the window ends, as the toolkit reports it.
  void crash(const std::string& label, const std::string& reason = "crashed") {
    if (auto* w = fake(label); w && on_crash) on_crash(*w, reason);
  }
  // The window's page finished loading.
  void loaded(const std::string& label) {
    if (auto* w = fake(label); w && on_load) on_load(*w);
  }
  // The window's page now shows that address (a route within it, say).
  void navigated(const std::string& label, const std::string& url) {
    auto* w = fake(label);
    if (!w) return;
    w->url = url;
    if (on_placement) on_placement(*w);
  }
  // A compositing manager starts (true) or stops, as the display would report it.
  void set_composited(bool on) {
    composited_ = on;
    if (on_compositing) on_compositing(on);
  }

  RequestHandler handler_;
  std::function<void(WebWindow&)> on_close;
  std::function<void(WebWindow&, bool)> on_visibility;
  std::function<void(WebWindow&, const std::string&)> on_crash;
  std::function<void(WebWindow&)> on_load;
  std::function<void(WebWindow&)> on_placement;
  std::function<void(bool)> on_compositing;
  std::function<void()> on_work_area;
  bool composited_ = true;
  std::optional<int> exit_code;
  std::size_t scripts_at_exit = 0;  // scripts run in all windows when the exit happened

 private:
  std::vector<std::unique_ptr<FakeWindow>> m_windows;
  std::mutex m_mutex;
  std::condition_variable m_cv;
  std::deque<std::function<void()>> m_queue;
};

}  // namespace mavo::platform::fake
