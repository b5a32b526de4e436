#pragma once
// The platform layer: every call the host makes to the operating system goes
// through these interfaces. Nothing above src/platform/ includes a toolkit header.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.h"
#include "platform/screen.h"

namespace mavo::platform {

struct WindowSetup {
  std::string label;
  std::string url;  // mavo://localhost/<page>
  std::string title;
  int width = 800, height = 600;          // logical pixels
  int min_width = 0, min_height = 0;      // logical pixels
  bool centered = false;
  bool transparent = false;
  bool decorations = true;
  bool shadow = true;
  bool always_on_top = false;
  bool skip_taskbar = false;
  bool resizable = true;
  bool focused = true;
  bool visible = false;
  bool file_drop = false;
  std::string icon_png;     // encoded PNG bytes; empty: the toolkit default
  std::string init_script;  // runs in the page before any of its own scripts
  // Navigates only when the desktop lets held pages load, or when shown if
  // that comes first: the pages share one web process, and the first page
  // should not wait on another's scripts.
  bool page_held = false;
};

// One request a page made to our schemes (mavo: assets, ipc: commands).
struct WebRequest {
  std::string window;    // label of the view that made it; empty when not one of ours
  std::string page_uri;  // the address the calling view shows
  std::string scheme;    // "mavo" or "ipc"
  std::string host;      // "localhost" for our own addresses
  std::string path;      // percent-decoded, begins with "/"
  std::string method;
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;                            // raw bytes
  std::string origin;  // of the frame that made it ("null" when opaque); empty when not known
};

struct WebResponse {
  int status = 200;
  std::string content_type;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

// Safe to call from any thread, exactly once; it finishes on the main loop.
using Responder = std::function<void(WebResponse)>;
using RequestHandler = std::function<void(WebRequest, Responder)>;

// Screen coordinates: positions in physical pixels, sizes as each call says.
struct Point {
  int x = 0, y = 0;
  bool operator==(const Point&) const = default;
};
struct Size {
  int width = 0, height = 0;
  bool operator==(const Size&) const = default;
};
struct Rect {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const Rect&) const = default;
};
// What of a window shows and what takes the mouse.
struct WindowShape {
  // Only what the window paints shows and takes the mouse, frame by frame:
  // each frame is cut to its own pixels before it reaches the screen.
  // Otherwise all of the window shows.
  bool cut_to_painted = false;
  bool click_through = false;  // the mouse passes through all of it
  // All of the window shows (a compositing manager blends away what it does
  // not paint), but only what it paints takes the mouse, frame by frame.
  bool input_to_painted = false;
  bool operator==(const WindowShape&) const = default;
};
// What a display can cut a window to.
struct ShapeSupport {
  bool bounding = true;
  bool input = true;
  bool operator==(const ShapeSupport&) const = default;
};
struct MonitorInfo {
  Point position;  // physical pixels
  Size size;       // physical pixels
  Rect work_area;  // physical pixels: the monitor less panels and docks
  double scale = 1;
};

// A picture painted under a window's page, which shows through wherever the
// page draws nothing.
struct Underlay {
  RgbaImage image;  // straight alpha
  Rect place;       // logical pixels from the window's top-left corner
  // Main thread, once: the picture has first been painted on the mapped window.
  std::function<void()> on_painted;
};

class WebWindow {
 public:
  virtual ~WebWindow() = default;
  virtual const std::string& label() const = 0;
  // The calls below: main thread only.
  // Maps the window; a window made without focus (the companion) never takes it.
  virtual void show() = 0;
  virtual void hide() = 0;
  // Raises the window and gives it the keyboard focus.
  virtual void focus() = 0;
  // Gives the keyboard back to the window the user typed in before a click
  // gave it to this one (the companion), while this one still has it; nothing
  // for a window that takes the focus as others do.
  virtual void return_focus() = 0;
  virtual void unminimize() = 0;
  virtual bool visible() const = 0;
  virtual bool minimized() const = 0;
  virtual void set_always_on_top(bool on) = 0;
  // Client area in logical pixels (the toolkit multiplies by the scale factor).
  virtual void set_size(Size logical) = 0;
  // Top-left corner of the frame, physical pixels.
  virtual void set_position(Point physical) = 0;
  virtual Point outer_position() const = 0;
  // Frame included, physical pixels.
  virtual Size outer_size() const = 0;
  virtual double scale_factor() const = 0;
  // The monitor showing most of the window; nothing when none can be found.
  virtual std::optional<MonitorInfo> current_monitor() const = 0;
  // The mouse pointer on the screen of this window, physical pixels.
  virtual Point cursor_position() const = 0;
  // Moves the window with the held mouse button until it is let go, keeping
  // grip (logical pixels from the window's top-left: where the button went
  // down) under the pointer, or the pointer's place in the window now when
  // there is none. A button let go already moves it once, to where it was let
  // go. While the pointer carries the window, set_position leaves it alone.
  virtual void start_dragging(std::optional<Point> grip) = 0;
  // Main thread. The pointer carries the window now (a drag start_dragging began).
  virtual bool being_dragged() const = 0;
  virtual ShapeSupport shape_support() const = 0;
  // Cuts the window to the shape (mouse input outside it passes to whatever
  // lies below); kept while the window is hidden and shown again.
  virtual Result<void> set_shape(const WindowShape& shape) = 0;
  // Maps the window showing the picture alone: its page joins it at the next
  // show(), so that the page's view (and its drawing) starts no sooner than
  // without the picture. The picture stays under the page until cleared.
  virtual void show_picture(Underlay picture) = 0;
  // Nothing more is painted under the page once the page shows something of
  // its own there, so the window never goes blank in between.
  virtual void clear_picture() = 0;
  // handler runs on the main thread with the new outer position (physical) after each move.
  virtual void set_move_handler(std::function<void(Point)> handler) = 0;
  // Calls window.__MAVO__[function](...args) in the page, args a JSON array
  // the caller built; the host's only way of running code in a page.
  virtual void call_bridge(const std::string& function, const std::string& args_json) = 0;
  // Loads the window's page again, in a new web process when its own ended.
  virtual void reload() = 0;
  // The address the page shows, its part after "#" included; empty before its first load.
  virtual std::string page_url() const = 0;
};

struct DesktopOptions {
  std::string app_id;
  std::string data_dir;     // web-view storage (localStorage) lives here
  bool automation = false;    // allow a WebDriver session to drive our views
};

class Desktop {
 public:
  virtual ~Desktop() = default;
  // Main thread, before the first window.
  virtual void set_request_handler(RequestHandler handler) = 0;
  // Close requests; the handler decides (the window is never destroyed by the toolkit).
  virtual void set_close_handler(std::function<void(WebWindow&)> handler) = 0;
  // Mapped (true) or unmapped (false), whoever caused it.
  virtual void set_visibility_handler(std::function<void(WebWindow&, bool)> handler) = 0;
  // The web process behind a window's page ended (it crashed, or outgrew its
  // memory limit); reason says which, for the log. The window keeps its last
  // frame and answers nothing until it is reloaded. Main thread.
  virtual void set_crash_handler(std::function<void(WebWindow&, const std::string& reason)> handler) = 0;
  // A window's page finished loading. Main thread.
  virtual void set_load_handler(std::function<void(WebWindow&)> handler) = 0;
  // A window moved, or its page's address changed (a route within the page
  // too). Main thread.
  virtual void set_placement_handler(std::function<void(WebWindow&)> handler) = 0;
  // Main thread. True while a compositing manager blends transparent windows
  // with what lies below them; without one they are drawn opaque.
  virtual bool composited() const = 0;
  // handler runs on the main thread each time a compositing manager starts or stops.
  virtual void set_compositing_handler(std::function<void(bool)> handler) = 0;
  // handler runs on the main thread each time the screen's work area may have
  // changed (a panel or dock came, went or changed, another window manager
  // took over, a monitor changed); its reading is then current_monitor's.
  virtual void set_work_area_handler(std::function<void()> handler) = 0;
  // Main thread. The window lives as long as the desktop.
  virtual Result<WebWindow*> create_window(const WindowSetup& desc) = 0;
  virtual WebWindow* window(std::string_view label) = 0;
  virtual std::vector<WebWindow*> windows() = 0;
  // Main thread. Starts the pages held at their windows' creation; nothing for those already started.
  virtual void load_held_pages() = 0;
  // Any thread. Posted functions run on the main loop in the order posted.
  virtual void post_to_main(std::function<void()> fn) = 0;
  // Main thread; returns only through exit().
  virtual int run() = 0;
  // Any thread: ends the process with the code.
  virtual void exit(int code) = 0;
};

// A guard that lets one copy of the program run per user session.
class InstanceLock {
 public:
  virtual ~InstanceLock() = default;
  // True when this process is the only copy; on_second runs (on a thread of the
  // guard's own) for every later launch. False when another copy holds the lock
  // and has been told about this launch: it waits for that copy to listen
  // while that copy holds the lock (at most a minute).
  virtual Result<bool> acquire(std::function<void()> on_second) = 0;
};

std::unique_ptr<Desktop> make_desktop(const DesktopOptions& options);
std::unique_ptr<InstanceLock> make_instance_lock(const std::string& runtime_dir, const std::string& app_id);

}  // namespace mavo::platform
