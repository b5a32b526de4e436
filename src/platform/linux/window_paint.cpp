#include "platform/linux/window_paint.h"

#include <algorithm>
#include <utility>

namespace mavo::platform::gtk {
namespace {

// Whether the redraw cr is for covers all of a window of width x height (logical pixels).
bool whole(cairo_t* cr, int width, int height) {
  cairo_rectangle_list_t* list = cairo_copy_clip_rectangle_list(cr);
  bool all = false;
  if (list->status == CAIRO_STATUS_SUCCESS && list->num_rectangles == 1) {
    const cairo_rectangle_t& r = list->rectangles[0];
    all = r.x <= 0 && r.y <= 0 && r.x + r.width >= width && r.y + r.height >= height;
  }
  cairo_rectangle_list_destroy(list);
  return all;
}

void copy(cairo_t* cr, cairo_surface_t* from) {
  cairo_save(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_surface(cr, from, 0, 0);
  cairo_paint(cr);
  cairo_restore(cr);
}

const std::vector<Rect> kNowhere;

}  // namespace

WindowPaint::WindowPaint(GtkWidget* window) : m_window(window) {
  m_handlers[0] = g_signal_connect(m_window, "draw", G_CALLBACK(&WindowPaint::on_draw), this);
  m_handlers[1] = g_signal_connect(m_window, "unrealize", G_CALLBACK(&WindowPaint::on_unrealize), this);
  m_handlers[2] = g_signal_connect(m_window, "map-event", G_CALLBACK(&WindowPaint::on_map), this);
  m_handlers[3] = g_signal_connect(m_window, "configure-event", G_CALLBACK(&WindowPaint::on_configure), this);
  gdk_window_add_filter(nullptr, &WindowPaint::on_x_event, this);
}

WindowPaint::~WindowPaint() {
  if (m_spare_timer) g_source_remove(m_spare_timer);
  gdk_window_remove_filter(nullptr, &WindowPaint::on_x_event, this);
  for (gulong handler : m_handlers) g_signal_handler_disconnect(m_window, handler);
}

// A window made anew starts with no shape, and its server-side frame went with the old one.
void WindowPaint::on_unrealize(GtkWidget*, gpointer self) {
  auto* p = static_cast<WindowPaint*>(self);
  p->drop_frames();
  p->m_frames.forget();
}

// A window manager frames a window anew each time it maps.
gboolean WindowPaint::on_map(GtkWidget*, GdkEvent*, gpointer self) {
  auto* p = static_cast<WindowPaint*>(self);
  GdkWindow* window = gtk_widget_get_window(p->m_window);
  if (p->m_cut) p->m_held.find(window);
  p->m_framed_width = gtk_widget_get_allocated_width(p->m_window);
  p->m_framed_height = gtk_widget_get_allocated_height(p->m_window);
  p->m_frames.find(window);
  return FALSE;
}

// A window manager may frame the window anew after it mapped (its
// decorations taken off, the manager replaced) without the window's own size
// changing: the server says so, and only then are its frames looked for.
GdkFilterReturn WindowPaint::on_x_event(GdkXEvent* xevent, GdkEvent*, gpointer self) {
  auto* p = static_cast<WindowPaint*>(self);
  GdkWindow* window = gtk_widget_get_window(p->m_window);
  if (!window || !gtk_widget_get_mapped(p->m_window)) return GDK_FILTER_CONTINUE;
  // In another frame, the pixels the server holds for it are another window's too.
  if (p->m_frames.notice(window, xevent) && p->m_cut) p->m_held.find(window);
  return GDK_FILTER_CONTINUE;
}

// Resized, the window may have outgrown its frames, or they it (they are
// resized before it is).
gboolean WindowPaint::on_configure(GtkWidget*, GdkEventConfigure* event, gpointer self) {
  auto* p = static_cast<WindowPaint*>(self);
  if (!gtk_widget_get_mapped(p->m_window) || (event->width == p->m_framed_width && event->height == p->m_framed_height))
    return FALSE;
  p->m_framed_width = event->width;
  p->m_framed_height = event->height;
  p->m_frames.find(gtk_widget_get_window(p->m_window));
  return FALSE;
}

void WindowPaint::drop_frames() {
  m_held.forget();
  m_filled_with_nothing = false;
  m_spare.reset();
  m_picture.reset();
  m_outline = nullptr;
  m_bounding.reset();
  m_input.reset();
}

void WindowPaint::follow_painted(const WindowShape& shape) {
  m_input_shapes = gdk_display_supports_input_shapes(gtk_widget_get_display(m_window)) == TRUE;
  const bool was_cut = m_cut;
  m_cut = shape.cut_to_painted;
  m_input_follows = shape.cut_to_painted || shape.input_to_painted;
  m_click_through = shape.click_through;
  GdkWindow* window = gtk_widget_get_window(m_window);
  if (was_cut && !m_cut && window) {
    // All of it shows again (a compositing manager came).
    set_x_shape(window, ShapeKind::bounding, nullptr);
    m_held.cut_frame(window, nullptr);
    m_held.forget();
    m_bounding.reset();
  }
  if (!m_input_follows) {
    // Input is the toolkit's again, and it has just been set: all of the
    // window, or none of it for click-through.
    if (window) m_frames.set(window, m_click_through ? &kNowhere : nullptr);
    drop_frames();
    if (m_underlay && m_underlay->going) m_underlay.reset();
    return;
  }
  if (m_cut && !was_cut && window && gtk_widget_get_mapped(m_window)) m_held.find(window);
  // The toolkit was just told of input (click-through or not): the server's
  // input shape is no longer what was last sent. The last frame's outline
  // takes the mouse (or not) at once; the next frame comes with its own.
  m_input.reset();
  if (m_outline) send_outline(*m_outline);
  gtk_widget_queue_draw(m_window);
}

void WindowPaint::set_underlay(SurfacePtr picture, Rect place, std::function<void()> on_painted) {
  if (picture) m_underlay.emplace(Underlay{std::move(picture), place, std::move(on_painted)});
  else m_underlay.reset();
  gtk_widget_queue_draw(m_window);
}

void WindowPaint::drop_underlay() {
  if (!m_underlay) return;
  m_underlay->on_painted = nullptr;
  if (m_input_follows) m_underlay->going = true;
  else m_underlay.reset();
  gtk_widget_queue_draw(m_window);
}

void WindowPaint::prime_underlay() {
  GdkWindow* window = gtk_widget_get_window(m_window);
  if (!m_underlay || !window) return;
  // Not allocated yet: the realized window has its size already.
  const int scale = std::max(1, gdk_window_get_scale_factor(window));
  const int width = std::max(1, gdk_window_get_width(window)), height = std::max(1, gdk_window_get_height(window));
  SurfacePtr picture(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width * scale, height * scale));
  cairo_t* cr = cairo_create(picture.get());
  cairo_scale(cr, scale, scale);
  paint_underlay(cr, CAIRO_OPERATOR_SOURCE, false);
  cairo_destroy(cr);
  cairo_surface_flush(picture.get());
  if (m_input_follows) {
    m_outline = &m_reader.read({cairo_image_surface_get_data(picture.get()), cairo_image_surface_get_width(picture.get()),
                                cairo_image_surface_get_height(picture.get()),
                                cairo_image_surface_get_stride(picture.get())});
    send_outline(*m_outline);
  }
  // Its first draw tells the server to fill nothing in again.
  if (fill_x_window_with(window, picture.get())) m_filled_with_nothing = false;
}

void WindowPaint::paint_underlay(cairo_t* cr, cairo_operator_t op, bool painted) {
  cairo_surface_t* picture = m_underlay->picture.get();
  const Rect& place = m_underlay->place;
  cairo_save(cr);
  cairo_set_operator(cr, op);
  cairo_translate(cr, place.x, place.y);
  cairo_scale(cr, static_cast<double>(place.width) / cairo_image_surface_get_width(picture),
              static_cast<double>(place.height) / cairo_image_surface_get_height(picture));
  cairo_set_source_surface(cr, picture, 0, 0);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
  cairo_paint(cr);
  cairo_restore(cr);
  if (!painted) return;
  if (auto on_painted = std::exchange(m_underlay->on_painted, nullptr)) on_painted();
}

gboolean WindowPaint::on_draw(GtkWidget*, cairo_t* cr, gpointer self) { return static_cast<WindowPaint*>(self)->draw(cr); }

// WebKit keeps a frame that came through shared memory upside down and turns
// it round within the area it is asked to redraw, so a redraw of part of the
// window (where another window has just uncovered it) fills the mirrored rows
// and leaves the uncovered part as the server cleared it: white over the
// panel, all along a walk of hers across it. Such redraws are drawn whole
// into a picture of the window, which is then copied where the redraw is.
gboolean WindowPaint::draw(cairo_t* cr) {
  if (m_inner) return FALSE;
  GdkWindow* window = gtk_widget_get_window(m_window);
  const int width = gtk_widget_get_allocated_width(m_window), height = gtk_widget_get_allocated_height(m_window);
  const bool all = whole(cr, width, height);
  // Uncovered, the window keeps what showed there until it is redrawn,
  // which is what it showed there before far more often than a blank.
  if (!m_filled_with_nothing) {
    fill_x_window_with_nothing(window);
    m_filled_with_nothing = true;
  }
  if (!m_input_follows) {
    if (all) {
      m_spare_current = false;
      // Painted first, the page's own handlers then draw it over.
      if (m_underlay) paint_underlay(cr, CAIRO_OPERATOR_OVER);
      return FALSE;
    }
    // A window uncovered bit by bit (she walks across it) redraws from the
    // same picture until the page draws anew.
    if (!m_spare || !fits(m_spare.get())) {
      m_spare = new_picture();
      m_spare_current = false;
    }
    if (!m_spare_current) draw_whole(m_spare.get());
    m_spare_current = true;
    copy(cr, m_spare.get());
    keep_spare_a_while();
    return TRUE;
  }
  // A new frame of the page always redraws all of the window; a redraw of
  // part of it only shows again what the kept frame holds.
  const bool kept = m_picture && fits(m_picture.get());
  if (!kept) m_picture = new_picture();
  if (all || !kept) {
    draw_whole(m_picture.get());
    show_frame(cr);
  } else {
    copy(cr, m_picture.get());
  }
  return TRUE;
}

void WindowPaint::keep_spare_a_while() {
  if (m_spare_timer) g_source_remove(m_spare_timer);
  m_spare_timer = g_timeout_add_seconds(
      kSpareSeconds,
      +[](gpointer self) -> gboolean {
        auto* p = static_cast<WindowPaint*>(self);
        p->m_spare_timer = 0;
        p->m_spare.reset();
        return G_SOURCE_REMOVE;
      },
      this);
}

// The server may show the window between any two requests that bring it a
// frame, and the window manager copies each of its shapes to its frame a
// moment later: within the frame's shape, pixels the window no longer covers
// show the frame's own, which keep what the window drew there before (it is
// told to fill nothing in). So the frame's pixels go in first, within its
// outline, where the window's shape may not reach yet; then the outline.
void WindowPaint::show_frame(cairo_t* cr) {
  cairo_surface_t* picture = m_picture.get();
  cairo_surface_flush(picture);
  m_outline = &m_reader.read({cairo_image_surface_get_data(picture), cairo_image_surface_get_width(picture),
                              cairo_image_surface_get_height(picture), cairo_image_surface_get_stride(picture)});
  if (m_cut) {
    GdkWindow* window = gtk_widget_get_window(m_window);
    m_held.put(window, picture, *m_outline);
    // Told again each frame: GDK may have put its own colour back meanwhile.
    fill_x_window_with_nothing(window);
  }
  send_outline(*m_outline);
  copy(cr, picture);
}

void WindowPaint::send_outline(const std::vector<Rect>& outline) {
  if (m_cut) {
    const bool changed = !m_bounding || *m_bounding != outline;
    send(ShapeKind::bounding, m_bounding, outline);
    if (changed) m_held.cut_frame(gtk_widget_get_window(m_window), &outline);
  }
  if (m_input_shapes) send(ShapeKind::input, m_input, m_click_through ? kNowhere : outline);
}

void WindowPaint::send(ShapeKind kind, std::optional<std::vector<Rect>>& had, const std::vector<Rect>& next) {
  GdkWindow* window = gtk_widget_get_window(m_window);
  if (!window || (had && *had == next)) return;
  if (!set_x_shape(window, kind, &next)) return;
  if (kind == ShapeKind::input) m_frames.set(window, &next);
  if (had) *had = next;  // into the rectangles it holds already
  else had.emplace(next);
}

void WindowPaint::draw_whole(cairo_surface_t* picture) {
  cairo_t* cr = cairo_create(picture);
  cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
  cairo_paint(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  m_inner = true;
  gtk_widget_draw(m_window, cr);
  m_inner = false;
  if (m_underlay) {
    cairo_surface_flush(picture);
    // The page's own pixels first, so that it is known whether the page
    // shows anything yet; then the underlay beneath them.
    const bool page_drawn = m_underlay->going && painted_anywhere({cairo_image_surface_get_data(picture),
                                                                    cairo_image_surface_get_width(picture),
                                                                    cairo_image_surface_get_height(picture),
                                                                    cairo_image_surface_get_stride(picture)});
    if (page_drawn) m_underlay.reset();
    else paint_underlay(cr, CAIRO_OPERATOR_DEST_OVER);
  }
  cairo_destroy(cr);
}

WindowPaint::PixelSize WindowPaint::pixel_size() const {
  const int scale = std::max(1, gtk_widget_get_scale_factor(m_window));
  return {std::max(1, gtk_widget_get_allocated_width(m_window)) * scale,
          std::max(1, gtk_widget_get_allocated_height(m_window)) * scale, scale};
}

WindowPaint::SurfacePtr WindowPaint::new_picture() const {
  const PixelSize size = pixel_size();
  SurfacePtr picture(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size.width, size.height));
  cairo_surface_set_device_scale(picture.get(), size.scale, size.scale);
  return picture;
}

bool WindowPaint::fits(cairo_surface_t* picture) const {
  const PixelSize size = pixel_size();
  return cairo_image_surface_get_width(picture) == size.width && cairo_image_surface_get_height(picture) == size.height;
}

}  // namespace mavo::platform::gtk
