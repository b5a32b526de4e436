#pragma once
// How one of our windows reaches the screen: the redraws WebKit would get
// wrong, and every frame of a window cut to what it paints, go through a
// picture of the whole window first.
#include <gtk/gtk.h>

#include <memory>
#include <optional>
#include <vector>

#include "platform/linux/painted_outline.h"
#include "platform/linux/x_shape.h"
#include "platform/platform.h"

namespace mavo::platform::gtk {

// Main thread, all of it.
class WindowPaint {
 public:
  // Draws for window from now on, before any other of its draw handlers.
  explicit WindowPaint(GtkWidget* window);
  ~WindowPaint();
  WindowPaint(const WindowPaint&) = delete;
  WindowPaint& operator=(const WindowPaint&) = delete;

  // Cuts the window to what it paints, frame by frame, so that the two never
  // disagree (see show_frame); click_through: no part of it takes the mouse. Off: all of it
  // shows again and takes the mouse as the toolkit was last told, so the
  // toolkit is told of input first.
  void cut_to_painted(bool on, bool click_through);

 private:
  struct SurfaceFree {
    void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
  };
  using SurfacePtr = std::unique_ptr<cairo_surface_t, SurfaceFree>;

  static gboolean on_draw(GtkWidget*, cairo_t* cr, gpointer self);
  static void on_unrealize(GtkWidget*, gpointer self);
  static gboolean on_map(GtkWidget*, GdkEvent*, gpointer self);
  gboolean draw(cairo_t* cr);
  // Draws all of the window into picture, as its own handlers would.
  void draw_whole(cairo_surface_t* picture);
  // Gives the server the new frame in m_picture and the window its outline, and draws it into cr.
  void show_frame(cairo_t* cr);
  void send(ShapeKind kind, std::optional<std::vector<Rect>>& had, const std::vector<Rect>& next);
  void send_outline(const std::vector<Rect>& outline);
  void drop_frames();
  void keep_spare_a_while();
  // The window's size in device pixels, and the scale between them.
  struct PixelSize {
    int width, height, scale;
  };
  PixelSize pixel_size() const;
  SurfacePtr new_picture() const;
  bool fits(cairo_surface_t* picture) const;

  GtkWidget* m_window;
  gulong m_handlers[3] = {0, 0, 0};
  bool m_inner = false;  // drawing into a picture: the window's own handlers draw
  bool m_cut = false;
  bool m_click_through = false;
  bool m_input_shapes = false;  // the display can shape input
  bool m_filled_with_nothing = false;  // the server was told to fill nothing in where it is uncovered
  // While it is not cut: the whole window as last drawn for a redraw of part
  // of it, kept a few seconds for the next one.
  static constexpr guint kSpareSeconds = 3;
  SurfacePtr m_spare;
  bool m_spare_current = false;  // no new frame of the page since
  guint m_spare_timer = 0;
  // While it is cut: the window's last frame and its outline (in m_reader).
  SurfacePtr m_picture;
  OutlineReader m_reader;
  XHeldPixels m_held;
  const std::vector<Rect>* m_outline = nullptr;
  // What the server was last given, physical pixels; nothing: unknown, the
  // next shape is sent whatever it is.
  std::optional<std::vector<Rect>> m_bounding;
  std::optional<std::vector<Rect>> m_input;
};

}  // namespace mavo::platform::gtk
