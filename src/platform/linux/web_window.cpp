// The window operations of our GTK windows. GTK speaks logical pixels; the
// pages place windows in physical ones, so positions are scaled at this edge.
#include <atomic>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include <gdk/gdkx.h>

#include "platform/linux/desktop.h"
#include "platform/linux/dock_struts.h"

namespace mavo::platform::gtk {
namespace {

int to_logical(int physical, int scale) { return static_cast<int>(std::lround(static_cast<double>(physical) / scale)); }

std::atomic<std::size_t> g_messages_held{0};

// The call's arguments {f: function, a: message} as one value over bytes of
// our own, freed (and counted off) when the last reference to it goes, so a
// message kept after its call shows.
GVariantPtr bridge_arguments(const std::string& function, const std::string& message) {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&builder, "{sv}", "f", g_variant_new_string(function.c_str()));
  g_variant_builder_add(&builder, "{sv}", "a", g_variant_new_string(message.c_str()));
  GVariantPtr tree(g_variant_ref_sink(g_variant_builder_end(&builder)));
  auto bytes = std::make_unique<std::string>(g_variant_get_size(tree.get()), '\0');
  g_variant_store(tree.get(), bytes->data());
  const char* data = bytes->data();
  const gsize size = bytes->size();
  ++g_messages_held;
  GBytesPtr held(g_bytes_new_with_free_func(
      data, size,
      [](gpointer p) {
        std::unique_ptr<std::string> free(static_cast<std::string*>(p));
        --g_messages_held;
      },
      bytes.release()));
  return GVariantPtr(g_variant_ref_sink(g_variant_new_from_bytes(G_VARIANT_TYPE_VARDICT, held.get(), TRUE)));
}

struct RegionFree {
  void operator()(cairo_region_t* r) const { cairo_region_destroy(r); }
};
using RegionPtr = std::unique_ptr<cairo_region_t, RegionFree>;

}  // namespace

std::size_t bridge_messages_held() { return g_messages_held.load(); }

void GtkWebWindow::navigate(const std::string& url, bool now) {
  m_held_url = url;
  if (now) navigate_held();
}

void GtkWebWindow::navigate_held() {
  if (m_held_url.empty()) return;
  m_desktop.page_loading(m_label, true);
  webkit_web_view_load_uri(m_view, m_held_url.c_str());
  m_held_url.clear();
}

void GtkWebWindow::show() {
  // A page held back for the first one is wanted now.
  navigate_held();
  // GTK maps a window it shows again as if it were new (centred, or wherever
  // the window manager places it), not where it was dragged to: put it back.
  const bool placed = m_placed && !gtk_widget_get_mapped(m_window);
  if (placed) gtk_window_move(GTK_WINDOW(m_window), m_placed->x, m_placed->y);
  gtk_widget_show_all(m_window);
  // A window manager puts a window it maps where it thinks best whatever was
  // asked before (the first time anywhere, later pulled wholly onto the
  // screen when it was dragged partly off): asked again once it is mapped.
  if (placed) gtk_window_move(GTK_WINDOW(m_window), m_placed->x, m_placed->y);
  // A window made without focus (the companion) appears without taking it.
  if (m_takes_focus) {
    m_desktop.keys_sent_to(*this);
    gtk_window_present(GTK_WINDOW(m_window));
  }
}
void GtkWebWindow::hide() {
  // Where the window is now, which GTK itself forgets on unmapping when the
  // window manager moved it (a drag): reported while hidden and shown at again.
  if (gtk_widget_get_mapped(m_window)) {
    GdkRectangle r = frame();
    m_placed = Point{r.x, r.y};
  }
  m_drag_grip.reset();
  gtk_widget_hide(m_window);
}
void GtkWebWindow::focus() {
  m_desktop.keys_sent_to(*this);
  if (m_click_focus) m_click_focus->allow();
  gtk_window_present(GTK_WINDOW(m_window));
  gtk_widget_grab_focus(GTK_WIDGET(m_view));
}
void GtkWebWindow::return_focus() {
  if (m_click_focus) m_click_focus->give_back();
}
void GtkWebWindow::unminimize() { gtk_window_deiconify(GTK_WINDOW(m_window)); }
bool GtkWebWindow::visible() const { return gtk_widget_get_visible(m_window); }
bool GtkWebWindow::minimized() const {
  GdkWindow* w = gtk_widget_get_window(m_window);
  return w && (gdk_window_get_state(w) & GDK_WINDOW_STATE_ICONIFIED);
}

void GtkWebWindow::set_always_on_top(bool on) { gtk_window_set_keep_above(GTK_WINDOW(m_window), on); }

void GtkWebWindow::set_size(Size logical) {
  GtkWindow* w = GTK_WINDOW(m_window);
  // A fixed-size window is held at its size request, so that moves with it.
  if (!gtk_window_get_resizable(w)) gtk_widget_set_size_request(m_window, logical.width, logical.height);
  gtk_window_resize(w, logical.width, logical.height);
}

int GtkWebWindow::scale() const {
  int s = gtk_widget_get_scale_factor(m_window);
  return s > 0 ? s : 1;
}

GdkRectangle GtkWebWindow::frame() const {
  GdkRectangle r{};
  GdkWindow* gw = gtk_widget_get_window(m_window);
  if (gw && gtk_widget_get_mapped(m_window)) {
    gdk_window_get_frame_extents(gw, &r);
    return r;
  }
  // Not on screen: where and how large it will be when shown.
  if (m_placed) {
    r.x = m_placed->x;
    r.y = m_placed->y;
  } else {
    gtk_window_get_position(GTK_WINDOW(m_window), &r.x, &r.y);
  }
  gtk_window_get_size(GTK_WINDOW(m_window), &r.width, &r.height);
  return r;
}

void GtkWebWindow::set_position(Point physical) {
  // The user's hand wins over the page's own moves (a walk still under way).
  if (carried()) return;
  int s = scale();
  const Point logical{to_logical(physical.x, s), to_logical(physical.y, s)};
  gtk_window_move(GTK_WINDOW(m_window), logical.x, logical.y);
  // A hidden window shows up where it was last placed.
  if (!gtk_widget_get_mapped(m_window)) m_placed = logical;
}

Point GtkWebWindow::outer_position() const {
  GdkRectangle r = frame();
  int s = scale();
  return {r.x * s, r.y * s};
}

Size GtkWebWindow::outer_size() const {
  GdkRectangle r = frame();
  int s = scale();
  return {r.width * s, r.height * s};
}

double GtkWebWindow::scale_factor() const { return scale(); }

std::optional<MonitorInfo> GtkWebWindow::current_monitor() const {
  GdkDisplay* display = gtk_widget_get_display(m_window);
  GdkWindow* gw = gtk_widget_get_window(m_window);
  GdkMonitor* monitor = nullptr;
  if (gw) {
    monitor = gdk_display_get_monitor_at_window(display, gw);
  } else {
    GdkRectangle r = frame();
    monitor = gdk_display_get_monitor_at_point(display, r.x + r.width / 2, r.y + r.height / 2);
  }
  if (!monitor) return std::nullopt;
  GdkRectangle g{}, a{};
  gdk_monitor_get_geometry(monitor, &g);
  gdk_monitor_get_workarea(monitor, &a);
  int s = gdk_monitor_get_scale_factor(monitor);
  if (s <= 0) s = 1;
  const Rect whole{g.x * s, g.y * s, g.width * s, g.height * s};
  Rect work{a.x * s, a.y * s, a.width * s, a.height * s};
  // The toolkit takes the whole monitor for the work area when the window
  // manager publishes none; the docks' struts still say what they keep.
  if (GDK_IS_X11_DISPLAY(display)) {
    Display* dpy = GDK_DISPLAY_XDISPLAY(display);
    if (auto struts = m_desktop.dock_struts())
      work = free_of_struts(whole, {WidthOfScreen(DefaultScreenOfDisplay(dpy)), HeightOfScreen(DefaultScreenOfDisplay(dpy))},
                            *struts);
  }
  return MonitorInfo{{whole.x, whole.y}, {whole.width, whole.height}, work, static_cast<double>(s)};
}

Point GtkWebWindow::cursor_position() const {
  GdkDisplay* display = gtk_widget_get_display(m_window);
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
  double x = 0, y = 0;
  if (pointer) gdk_device_get_position_double(pointer, nullptr, &x, &y);
  int s = scale();
  return {static_cast<int>(std::lround(x * s)), static_cast<int>(std::lround(y * s))};
}

void GtkWebWindow::set_move_handler(std::function<void(Point)> handler) { m_on_move = std::move(handler); }

gboolean GtkWebWindow::on_configure(GtkWidget*, GdkEvent*, gpointer self) {
  auto* w = static_cast<GtkWebWindow*>(self);
  // A window that is not on screen has not moved anywhere the user can see.
  if (!gtk_widget_get_mapped(w->m_window)) return FALSE;
  Point p = w->outer_position();
  // Resizes configure the window too; only a new position is a move.
  if (w->m_last_position && *w->m_last_position == p) return FALSE;
  w->m_last_position = p;
  if (w->m_on_move) w->m_on_move(p);
  w->m_desktop.placed(*w);
  return FALSE;
}

void GtkWebWindow::call_bridge(const std::string& function, const std::string& args_json) {
  // One constant body with the message as an argument: a script written per
  // message is compiled for each one and the web process keeps growing with
  // every streamed piece.
  static constexpr char body[] = "const b = window.__MAVO__; if (b) b[f](...JSON.parse(a));";
  // WebKit copies the arguments but never takes a floating reference, so
  // the value is ours to drop: left floating, every message stayed in the host.
  GVariantPtr args = bridge_arguments(function, args_json);
  webkit_web_view_call_async_javascript_function(m_view, body, -1, args.get(), nullptr, nullptr, nullptr, nullptr,
                                                 nullptr);
}

void GtkWebWindow::reload() {
  m_desktop.page_loading(m_label, true);
  webkit_web_view_reload(m_view);
}

void GtkWebWindow::show_picture(Underlay picture) {
  WindowPaint::SurfacePtr underlay;
  const auto& image = picture.image;
  if (image.width > 0 && image.height > 0) {
    const int w = static_cast<int>(image.width), h = static_cast<int>(image.height);
    underlay.reset(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h));
    unsigned char* data = cairo_image_surface_get_data(underlay.get());
    const int stride = cairo_image_surface_get_stride(underlay.get());
    // Cairo wants premultiplied 32-bit pixels in the machine's own byte order.
    for (int y = 0; y < h; ++y) {
      auto* row = reinterpret_cast<std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
      const std::uint8_t* px = image.pixels.data() + static_cast<std::size_t>(y) * w * 4;
      for (int x = 0; x < w; ++x, px += 4) {
        const std::uint32_t a = px[3];
        const auto pre = [a](std::uint32_t c) { return (c * a + 127) / 255; };
        row[x] = a << 24 | pre(px[0]) << 16 | pre(px[1]) << 8 | pre(px[2]);
      }
    }
    cairo_surface_mark_dirty(underlay.get());
  }
  m_paint.set_underlay(std::move(underlay), picture.place, std::move(picture.on_painted));
  // A mapped web view sets up its drawing in both processes at once, which
  // held her page's start back; it is mapped when the page asks to be shown.
  gtk_widget_hide(GTK_WIDGET(m_view));
  if (m_placed && !gtk_widget_get_mapped(m_window)) gtk_window_move(GTK_WINDOW(m_window), m_placed->x, m_placed->y);
  // The picture is in the window's pixels before it maps: mapped first, it
  // showed empty until the toolkit drew it, with its outline already taking
  // the mouse.
  if (!gtk_widget_get_mapped(m_window)) {
    gtk_widget_realize(m_window);
    m_paint.prime_underlay();
  }
  gtk_widget_show(m_window);
}

void GtkWebWindow::clear_picture() { m_paint.drop_underlay(); }

std::string GtkWebWindow::page_url() const {
  const char* uri = webkit_web_view_get_uri(m_view);
  return uri ? uri : "";
}

ShapeSupport GtkWebWindow::shape_support() const {
  GdkDisplay* display = gtk_widget_get_display(m_window);
  return {gdk_display_supports_shapes(display) == TRUE, gdk_display_supports_input_shapes(display) == TRUE};
}

Result<void> GtkWebWindow::set_shape(const WindowShape& shape) {
  // Shapes need the X server's SHAPE extension; without it the calls below do
  // nothing at all.
  const ShapeSupport support = shape_support();
  if ((shape.cut_to_painted && !support.bounding) || ((shape.click_through || shape.input_to_painted) && !support.input))
    return fail("This display can't cut a window to a shape.");
  // Set on the widget, the input shape survives the window being unmapped and mapped again.
  RegionPtr nowhere(shape.click_through ? cairo_region_create() : nullptr);
  gtk_widget_input_shape_combine_region(m_window, nowhere.get());
  m_paint.follow_painted(shape);
  return {};
}

}  // namespace mavo::platform::gtk
