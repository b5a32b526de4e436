/*
 * Runs the GTK side of the program: one WebKit context, the windows with their web views, and the
 * main loop. Page requests on the mavo and ipc schemes become a WebRequest for m_handler, whose
 * answer may come later and from another thread; it returns through post_to_main, which hands all
 * such work to the main loop. GTK and WebKit signals arrive in static handlers that look up the
 * window in m_windows and pass the event to the callback set for it, if there is one. Work area
 * changes come from a separate X connection and from GDK, and are merged into a single idle call.
 */
#include "platform/linux/desktop.h"

#include <gdk/gdkx.h>
#include <glib-unix.h>
#include <libsoup/soup.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

#include "core/run_state.h"
#include "platform/linux/gobject_ptr.h"
#include "platform/linux/media_permission.h"
#include "platform/linux/png_pixbuf.h"
#include "platform/linux/web_context.h"
#include "platform/linux/work_area_watch.h"
#include "platform/linux/x11.h"
#include "platform/posted.h"

namespace mavo::platform::gtk {
namespace {

// The closing slash ends the host name, so a longer host that merely begins with localhost does
// not match in on_decide_policy.
constexpr const char* kOwnPrefix = "mavo://localhost/";

// Gathers the whole body in memory, blocking until the stream ends. No stream gives an empty body,
// and a read error ends the body with the chunks completed before it.
std::string read_body(WebKitURISchemeRequest* request) {
  std::string body;
  GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);  // transfer full
  if (!stream) return body;
  // The stream came with a reference of its own, which this releases on each way out.
  GObjectPtr<GInputStream> owned(stream);
  char buf[65536];
  for (;;) {
    gsize n = 0;
    GError* err = nullptr;
    if (!g_input_stream_read_all(stream, buf, sizeof buf, &n, nullptr, &err)) {
      GErrorPtr e(err);
      break;
    }
    body.append(buf, n);
    // read_all fills the buffer unless the stream ends, so a short chunk is the last one. A body
    // of 100000 bytes comes as 65536 and 34464; one of exactly 65536 needs a second read that
    // returns 0.
    if (n < sizeof buf) break;
  }
  return body;
}

// "ipc://localhost/x" → host "localhost", path "/x" (percent-decoded).
void split_uri(const char* uri, WebRequest& r) {
  std::string s = uri ? uri : "";
  auto scheme_end = s.find("://");
  // Without a scheme separator all fields stay as they were.
  if (scheme_end == std::string::npos) return;
  r.scheme = s.substr(0, scheme_end);
  auto host_begin = scheme_end + 3;
  // The host ends at a query or fragment too, not just at a slash: "localhost?x=1" gives the host
  // "localhost", and the path is cut down to nothing and then becomes "/".
  auto path_begin = s.find_first_of("/?#", host_begin);
  r.host = s.substr(host_begin, path_begin == std::string::npos ? std::string::npos : path_begin - host_begin);
  std::string path = path_begin == std::string::npos ? "/" : s.substr(path_begin);
  auto cut = path.find_first_of("?#");
  if (cut != std::string::npos) path.resize(cut);
  if (path.empty() || path[0] != '/') path = "/" + path;
  // Decoded only after the query was cut off, so an escaped "?" or "#" remains part of the path.
  // Invalid escapes make the decoder return null, and the path is then kept undecoded.
  GCharPtr decoded(g_uri_unescape_string(path.c_str(), nullptr));
  r.path = decoded ? decoded.get() : path;
}

}  // namespace

// ---- desktop ----

struct GtkDesktop::WorkArea {
  // Declared before watch so that it is destroyed after it: the watch works on this connection.
  // The destructor body runs before both and removes the source, so the main loop no longer polls
  // a descriptor about to be closed.
  x11::DisplayPtr display;
  std::unique_ptr<WorkAreaWatch> watch;
  guint source = 0;
  ~WorkArea() {
    if (source) g_source_remove(source);
  }
};

// Order matters here: GTK must be up before the screen and display are asked for, and the schemes
// are registered before any view exists to load them.
GtkDesktop::GtkDesktop(const DesktopOptions& options) : m_options(options) {
  gtk_init(nullptr, nullptr);
  // GTK takes the name it gives its windows from the program name, so this has to come before the
  // first window.
  g_set_prgname(options.app_id.c_str());
  std::string data = options.data_dir;
  // Site data lives in data_dir itself and the cache in its "cache" subdirectory.
  GObjectPtr<WebKitWebsiteDataManager> manager(webkit_website_data_manager_new(
      "base-data-directory", data.c_str(), "base-cache-directory", (data + "/cache").c_str(), nullptr));
  m_context.reset(new_web_context(manager.get()));
  // Our pages come from memory, not the network: nothing gains from WebKit's
  // browser-sized page and resource caches.
  webkit_web_context_set_cache_model(m_context.get(), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  // Our schemes are secure (module scripts, crypto.randomUUID, getUserMedia)
  // and CORS-enabled (pages on mavo: fetch ipc:).
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(m_context.get());
  // Both schemes end in the same handler, which tells them apart by WebRequest::scheme. It is
  // given a bare pointer to this desktop.
  for (const char* scheme : {"mavo", "ipc"}) {
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
    webkit_web_context_register_uri_scheme(m_context.get(), scheme, &GtkDesktop::on_scheme_request, this, nullptr);
  }
  // create_window reads the same option, since a session can only drive views that were created as
  // controlled by automation.
  if (options.automation) {
    webkit_web_context_set_automation_allowed(m_context.get(), TRUE);
    g_signal_connect(m_context.get(), "automation-started", G_CALLBACK(&GtkDesktop::on_automation_started), this);
  }
  // GDK follows the owner of the compositing manager's selection for us.
  if (GdkScreen* screen = gdk_screen_get_default()) {
    g_signal_connect(screen, "composited-changed", G_CALLBACK(&GtkDesktop::on_composited_changed), this);
    // A change of monitors or of the screen size also moves the work area, so both join the merged
    // report of work_area_changed.
    g_signal_connect(screen, "monitors-changed", G_CALLBACK(&GtkDesktop::on_monitors_changed), this);
    g_signal_connect(screen, "size-changed", G_CALLBACK(&GtkDesktop::on_monitors_changed), this);
  }
  follow_work_area();
}

GtkDesktop::~GtkDesktop() {
  // The screen belongs to GDK and outlives this object. Disconnecting by data drops all three
  // handlers connected in the constructor.
  if (GdkScreen* screen = gdk_screen_get_default()) g_signal_handlers_disconnect_by_data(screen, this);
  // A report still waiting in the idle queue would otherwise run on a destroyed desktop.
  if (m_work_area_told) g_source_remove(m_work_area_told);
}

// The server tells of every change to the work area; nothing is read in between.
void GtkDesktop::follow_work_area() {
  GdkDisplay* display = gdk_display_get_default();
  // Without X11, m_work_area stays null and dock_struts answers that it knows nothing.
  if (!display || !GDK_IS_X11_DISPLAY(display)) return;
  // A connection of its own keeps these events out of GDK's queue, where GDK would consume them.
  // If it cannot be opened, dock_struts falls back to GDK's connection.
  x11::DisplayPtr own(XOpenDisplay(gdk_display_get_name(display)));
  if (!own) return;
  auto work_area = std::make_unique<WorkArea>();
  work_area->watch = std::make_unique<WorkAreaWatch>(own.get());
  // Moving the owner does not move the Display itself, so the pointer given to the watch stays
  // valid.
  work_area->display = std::move(own);
  work_area->source =
      g_unix_fd_add(ConnectionNumber(work_area->display.get()), G_IO_IN, &GtkDesktop::on_work_area_events, this);
  // Must be in place before the read below, which reaches the display and the watch through it.
  m_work_area = std::move(work_area);
  // Events read meanwhile wait in the connection's queue, where the descriptor tells nothing of them.
  read_work_area_events();
}

gboolean GtkDesktop::on_work_area_events(gint, GIOCondition, gpointer self) {
  static_cast<GtkDesktop*>(self)->read_work_area_events();
  return G_SOURCE_CONTINUE;
}

// Empties the queue completely, because the descriptor only becomes readable for new data and not
// for events Xlib has already taken in.
void GtkDesktop::read_work_area_events() {
  Display* dpy = m_work_area->display.get();
  bool changed = false;
  while (XPending(dpy)) {
    XEvent e;
    XNextEvent(dpy, &e);
    // notice stands first on purpose: with the operands swapped, the first change would
    // short-circuit the rest and the watch would miss the events after it.
    changed = m_work_area->watch->notice(e) || changed;
  }
  if (changed) work_area_changed();
}

void GtkDesktop::work_area_changed() {
  // A panel's change comes in a burst of reports: told once, after them.
  if (m_work_area_told) return;
  // The source id doubles as the mark that a report is pending.
  m_work_area_told = g_idle_add(
      +[](gpointer self) -> gboolean {
        auto* d = static_cast<GtkDesktop*>(self);
        // Cleared before the callback, so a change noticed while it runs schedules a new report,
        // and the destructor does not try to remove a source that has finished.
        d->m_work_area_told = 0;
        if (d->m_on_work_area) d->m_on_work_area();
        return G_SOURCE_REMOVE;
      },
      this);
}

// An empty optional means there is no X11 display to ask, which differs from an empty list of
// struts.
std::optional<std::vector<Strut>> GtkDesktop::dock_struts() const {
  if (m_work_area) return m_work_area->watch->struts();
  GdkDisplay* display = gdk_display_get_default();
  if (!display || !GDK_IS_X11_DISPLAY(display)) return std::nullopt;
  return struts_without_work_area(GDK_DISPLAY_XDISPLAY(display));
}

bool GtkDesktop::composited() const {
  GdkScreen* screen = gdk_screen_get_default();
  return screen && gdk_screen_is_composited(screen);
}

// The window is set up hidden and shown last, if at all. The returned pointer is borrowed;
// m_windows owns the window.
Result<WebWindow*> GtkDesktop::create_window(const WindowSetup& desc) {
  GtkWidget* win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  if (!win) return fail("the window " + desc.label + " could not be created");
  GtkWindow* w = GTK_WINDOW(win);
  gtk_window_set_title(w, desc.title.c_str());
  gtk_window_set_default_size(w, desc.width, desc.height);
  GdkGeometry hints{};
  hints.min_width = desc.min_width;
  hints.min_height = desc.min_height;
  gtk_window_set_geometry_hints(w, nullptr, &hints, GDK_HINT_MIN_SIZE);
  // GTK shrinks a window that is not resizable to what its content requests, so the wanted size
  // has to be requested outright.
  if (!desc.resizable) gtk_widget_set_size_request(win, desc.width, desc.height);
  gtk_window_set_resizable(w, desc.resizable);
  gtk_window_set_decorated(w, desc.decorations);
  gtk_window_set_keep_above(w, desc.always_on_top);
  gtk_window_set_skip_taskbar_hint(w, desc.skip_taskbar);
  gtk_window_set_skip_pager_hint(w, desc.skip_taskbar);
  gtk_window_set_focus_on_map(w, desc.focused);
  // Kept off the taskbar, a window is kept out of window switchers too: icewm
  // lists every window of the ordinary kinds in its Alt+Tab whatever its
  // taskbar hint, but no splash screen; the window managers tried stack,
  // place, move and focus one as they do an ordinary window.
  if (desc.skip_taskbar) gtk_window_set_type_hint(w, GDK_WINDOW_TYPE_HINT_SPLASHSCREEN);
  if (desc.centered) gtk_window_set_position(w, GTK_WIN_POS_CENTER);
  if (auto icon = pixbuf_from_png(desc.icon_png)) gtk_window_set_icon(w, icon.get());
  if (desc.transparent) {
    GdkScreen* screen = gtk_widget_get_screen(win);
    // The visual must be chosen before the window is realized. Where the screen has no RGBA
    // visual, the window keeps its ordinary one.
    if (GdkVisual* rgba = gdk_screen_get_rgba_visual(screen)) gtk_widget_set_visual(win, rgba);
    // Stops GTK from painting the theme's background, which would cover the transparency.
    gtk_widget_set_app_paintable(win, TRUE);
  }

  GObjectPtr<WebKitUserContentManager> content(webkit_user_content_manager_new());
  // Runs in the top frame only, before the page's own scripts, so these can rely on what it sets
  // up.
  if (!desc.init_script.empty()) {
    WebKitUserScript* script =
        webkit_user_script_new(desc.init_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    // The manager keeps a reference to the script, so ours can go.
    webkit_user_content_manager_add_script(content.get(), script);
    webkit_user_script_unref(script);
  }
  GObjectPtr<WebKitSettings> settings(webkit_settings_new());
  webkit_settings_set_enable_webgl(settings.get(), TRUE);
  webkit_settings_set_enable_media_stream(settings.get(), TRUE);
  // The inspector is available only in automation runs.
  webkit_settings_set_enable_developer_extras(settings.get(), m_options.automation);
  webkit_settings_set_javascript_can_open_windows_automatically(settings.get(), FALSE);
  // The companion speaks without a click first: WebKit would otherwise keep
  // the page's audio context suspended until the user interacts.
  GObjectPtr<WebKitWebsitePolicies> policies(
      webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr));
  // Every later view is related to the first, so both pages live in one web
  // process instead of each paying for its own engine, heaps and GL stack.
  WebKitWebView* first = m_windows.empty() ? nullptr : m_windows.front()->view();
  // A related view takes over the web context of the first, so web-context is passed only when
  // there is none to relate to. Both properties can be set only at construction, hence
  // g_object_new.
  auto* view = WEBKIT_WEB_VIEW(first ? g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", first, "user-content-manager",
                                                    content.get(), "settings", settings.get(), "website-policies",
                                                    policies.get(), "is-controlled-by-automation",
                                                    m_options.automation ? TRUE : FALSE, nullptr)
                                     : g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", m_context.get(),
                                                    "user-content-manager", content.get(), "settings", settings.get(),
                                                    "website-policies", policies.get(), "is-controlled-by-automation",
                                                    m_options.automation ? TRUE : FALSE, nullptr));
  // WebKit paints an opaque background of its own, so the window's RGBA visual alone would not
  // show through.
  if (desc.transparent) {
    GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(view, &clear);
  }
  // A web view accepts drops by default; unsetting this leaves files dropped on the window without
  // a target.
  if (!desc.file_drop) gtk_drag_dest_unset(GTK_WIDGET(view));
  gtk_container_add(GTK_CONTAINER(win), GTK_WIDGET(view));
  gtk_widget_show(GTK_WIDGET(view));

  // Signals that fire before the window is in m_windows find no match there, which the handlers
  // take as nothing to do.
  g_signal_connect(win, "delete-event", G_CALLBACK(&GtkDesktop::on_delete), this);
  g_signal_connect(win, "map", G_CALLBACK(&GtkDesktop::on_map_changed), this);
  g_signal_connect(win, "unmap", G_CALLBACK(&GtkDesktop::on_map_changed), this);
  g_signal_connect(view, "decide-policy", G_CALLBACK(&GtkDesktop::on_decide_policy), this);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(&GtkDesktop::on_web_process_terminated), this);
  g_signal_connect(view, "load-changed", G_CALLBACK(&GtkDesktop::on_load_changed), this);
  g_signal_connect(view, "notify::uri", G_CALLBACK(&GtkDesktop::on_uri_changed), this);
  answer_media_permissions(view);
  // WebKit's own menu offers Reload and Inspect Element; our pages have none.
  g_signal_connect(view, "context-menu", G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu*, GdkEvent*,
                                                         WebKitHitTestResult*, gpointer) -> gboolean { return TRUE; }),
                   nullptr);

  // Entered into m_windows before the first navigation, because on_scheme_request and the load
  // handlers look the window up by its view.
  m_windows.push_back(std::make_unique<GtkWebWindow>(*this, desc, win, view));
  m_windows.back()->navigate(desc.url, !desc.page_held);
  if (desc.visible) m_windows.back()->show();
  return static_cast<WebWindow*>(m_windows.back().get());
}

WebWindow* GtkDesktop::window(std::string_view label) {
  for (auto& w : m_windows)
    if (w->label() == label) return w.get();
  return nullptr;
}

void GtkDesktop::load_held_pages() {
  for (auto& w : m_windows) w->navigate_held();
}

// The pointers are borrowed from m_windows and must not be deleted by the caller.
std::vector<WebWindow*> GtkDesktop::windows() {
  std::vector<WebWindow*> out;
  for (auto& w : m_windows) out.push_back(w.get());
  return out;
}

// Null for a widget that is none of our windows, or not entered yet; callers have to test for it.
GtkWebWindow* GtkDesktop::find(GtkWidget* widget) {
  for (auto& w : m_windows)
    if (w->gtk_window() == widget) return w.get();
  return nullptr;
}

GtkWebWindow* GtkDesktop::find(WebKitWebView* view) {
  for (auto& w : m_windows)
    if (w->view() == view) return w.get();
  return nullptr;
}

// May be called from any thread, the main one included, and never runs fn on the spot. The flag
// shares the queue's mutex, so a burst of posts sets up one idle source and not one for each.
void GtkDesktop::post_to_main(std::function<void()> fn) {
  std::lock_guard lock(m_queue_mutex);
  m_queue.push_back(std::move(fn));
  if (!m_drain_scheduled) {
    m_drain_scheduled = true;
    g_idle_add(&GtkDesktop::drain, this);
  }
}

gboolean GtkDesktop::drain(gpointer self) {
  auto* d = static_cast<GtkDesktop*>(self);
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard lock(d->m_queue_mutex);
    // Swapped out under the lock and run without it, so a task may post again without deadlock. As
    // the flag is already cleared, such a task gets a new idle source and a later batch.
    batch.swap(d->m_queue);
    d->m_drain_scheduled = false;
  }
  run_posted(batch);
  return G_SOURCE_REMOVE;
}

int GtkDesktop::run() {
  gtk_main();
  return m_exit_code;
}

// Goes through the queue, so the caller's code carries on until the main loop gets to it. The
// process then ends without destructors or atexit handlers, which is why stdio is flushed by hand.
void GtkDesktop::exit(int code) {
  post_to_main([code] {
    // Nothing is left to flush: settings and the database are written as they change.
    std::fflush(nullptr);
    ::_exit(code);
  });
}

// ---- signals ----

void GtkDesktop::on_scheme_request(WebKitURISchemeRequest* request, gpointer self) {
  // Builds the request on the main thread and hands it over with a responder; the handler need not
  // answer before it returns.
  auto* d = static_cast<GtkDesktop*>(self);
  WebRequest r;
  split_uri(webkit_uri_scheme_request_get_uri(request), r);
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  r.method = method ? method : "GET";
  // A request may come without a view, or from one not in m_windows; the window label then stays
  // empty.
  if (WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request)) {
    if (auto* w = d->find(view)) r.window = w->label();
    const char* uri = webkit_web_view_get_uri(view);
    r.page_uri = uri ? uri : "";
  }
  if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
    // Names are stored in lower case so that lookups such as "origin" work however they were sent.
    // If a name repeats, the last value wins.
    soup_message_headers_foreach(
        headers,
        [](const char* name, const char* value, gpointer out) {
          GCharPtr lower(g_ascii_strdown(name, -1));
          (*static_cast<std::map<std::string, std::string>*>(out))[lower.get()] = value;
        },
        &r.headers);
  }
  // WebKit names the calling frame only through the Origin header its fetch
  // sends (a call from mavo: to ipc: is always cross-origin, so it is there).
  if (auto origin = r.headers.find("origin"); origin != r.headers.end()) r.origin = origin->second;
  // Only methods that may carry a body pay for the blocking read.
  if (r.method != "GET" && r.method != "HEAD") r.body = read_body(request);

  // Keeps the request alive until it is answered, which may be long after this handler returned.
  // It is shared because the responder must be copyable to fit in a std::function.
  std::shared_ptr<WebKitURISchemeRequest> holder(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request)), GObjectUnref{});
  // Does nothing but post, so the handler can answer from another thread while WebKit is touched
  // on the main one only.
  Responder respond = [d, holder](WebResponse response) {
    d->post_to_main([holder, response = std::move(response)] {
      // Copies the body, so the stream does not depend on the lifetime of this task.
      GBytesPtr bytes(g_bytes_new(response.body.data(), response.body.size()));
      GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes.get()));
      GObjectPtr<WebKitURISchemeResponse> res(
          webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(response.body.size())));
      webkit_uri_scheme_response_set_status(res.get(), response.status, nullptr);
      if (!response.content_type.empty())
        webkit_uri_scheme_response_set_content_type(res.get(), response.content_type.c_str());
      SoupMessageHeaders* h = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
      // Set once with replace, while the headers that follow are appended: a name listed twice in
      // the response is sent twice.
      if (!response.content_type.empty()) soup_message_headers_replace(h, "Content-Type", response.content_type.c_str());
      for (const auto& [name, value] : response.headers) soup_message_headers_append(h, name.c_str(), value.c_str());
      webkit_uri_scheme_response_set_http_headers(res.get(), h);  // takes ownership
      webkit_uri_scheme_request_finish_with_response(holder.get(), res.get());
    });
  };
  // Pages can ask before a handler is set. They get a 503, by the same posted route as any other
  // answer.
  if (!d->m_handler) return respond(WebResponse{503, "text/plain", {}, "Mavo is starting."});
  d->m_handler(std::move(r), std::move(respond));
}

// Closing is only a request here: the callback decides what becomes of the window, and without a
// callback nothing happens.
gboolean GtkDesktop::on_delete(GtkWidget* widget, GdkEvent*, gpointer self) {
  auto* d = static_cast<GtkDesktop*>(self);
  if (auto* w = d->find(widget); w && d->m_on_close) d->m_on_close(*w);
  return TRUE;  // never let the toolkit destroy one of our windows
}

// Serves both map and unmap. GTK updates the mapped state before connected handlers run, so asking
// the widget tells which of the two it was.
void GtkDesktop::on_map_changed(GtkWidget* widget, gpointer self) {
  auto* d = static_cast<GtkDesktop*>(self);
  if (auto* w = d->find(widget); w && d->m_on_visibility) d->m_on_visibility(*w, gtk_widget_get_mapped(widget));
}

// Any reason other than a crash or the memory limit is reported as "was ended".
void GtkDesktop::on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                                           gpointer self) {
  auto* d = static_cast<GtkDesktop*>(self);
  const char* why = reason == WEBKIT_WEB_PROCESS_CRASHED                 ? "crashed"
                    : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "exceeded its memory limit"
                                                                         : "was ended";
  if (auto* w = d->find(view); w && d->m_on_crash) d->m_on_crash(*w, why);
}

void GtkDesktop::page_loading(const std::string& label, bool loading) {
  // Goes on only if the set really changed: a page already loading, or one that was not, leaves
  // the recorded state untouched.
  if (loading ? !m_loading.insert(label).second : m_loading.erase(label) == 0) return;
  std::string pages;
  // One label gives a text like "main page", two give "main and panel pages", and none gives an
  // empty text, which is passed on as well.
  for (const auto& l : m_loading) pages += (pages.empty() ? "" : " and ") + l;
  if (!pages.empty()) pages += m_loading.size() > 1 ? " pages" : " page";
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  run_state().starting_page(pages, std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

void GtkDesktop::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
  auto* d = static_cast<GtkDesktop*>(self);
  // Once a load is committed the page's content has begun to arrive, so it no longer counts as
  // starting, though it is not finished yet.
  if (event == WEBKIT_LOAD_COMMITTED)
    if (auto* w = d->find(view)) d->page_loading(w->label(), false);
  if (event != WEBKIT_LOAD_FINISHED) return;
  // WebKit reports FINISHED after a failed load too, so this callback does not prove that the page
  // arrived.
  if (auto* w = d->find(view); w && d->m_on_load) d->m_on_load(*w);
}

// Follows the view's address itself, so it also fires for changes within a page that load nothing.
void GtkDesktop::on_uri_changed(WebKitWebView* view, GParamSpec*, gpointer self) {
  auto* d = static_cast<GtkDesktop*>(self);
  if (auto* w = d->find(view)) d->placed(*w);
}

void GtkDesktop::on_monitors_changed(GdkScreen*, gpointer self) { static_cast<GtkDesktop*>(self)->work_area_changed(); }

void GtkDesktop::on_composited_changed(GdkScreen* screen, gpointer self) {
  auto* d = static_cast<GtkDesktop*>(self);
  if (d->m_on_compositing) d->m_on_compositing(gdk_screen_is_composited(screen) == TRUE);
}

gboolean GtkDesktop::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                      gpointer) {
  // WebKit allows whatever a handler leaves undecided, so every case decides.
  switch (type) {
    // Only addresses under kOwnPrefix may be navigated to. All else is dropped, a missing address
    // and the ipc scheme included; pages reach ipc by fetch, which is not a navigation.
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
      WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
      const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      if (uri && g_str_has_prefix(uri, kOwnPrefix)) webkit_policy_decision_use(decision);
      else webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    // Covers links and scripts that ask for a new window; such requests are dropped whatever their
    // address.
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      webkit_policy_decision_ignore(decision);
      return TRUE;
    // Chiefly response decisions, for loads whose navigation was let through above.
    default:
      webkit_policy_decision_use(decision);
      return TRUE;
  }
}

// Runs when an automation client opens a session, which can happen only if the constructor allowed
// it. The name and version are what the client can match its request against.
void GtkDesktop::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "Mavo");
  webkit_application_info_set_version(info, 0, 2, 0);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(&GtkDesktop::on_create_web_view), self);
}

WebKitWebView* GtkDesktop::on_create_web_view(WebKitAutomationSession*, gpointer self) {
  // The session drives our own views: the companion first, the panel reachable by its handle.
  auto* d = static_cast<GtkDesktop*>(self);
  // With no window yet the session gets no view. Otherwise it is given the first one created, not
  // a new one.
  return d->m_windows.empty() ? nullptr : d->m_windows.front()->view();
}

std::unique_ptr<Desktop> make_desktop_gtk(const DesktopOptions& options) {
  return std::make_unique<GtkDesktop>(options);
}

}  // namespace mavo::platform::gtk

namespace mavo::platform {
std::unique_ptr<Desktop> make_desktop(const DesktopOptions& options) { return gtk::make_desktop_gtk(options); }
}  // namespace mavo::platform
