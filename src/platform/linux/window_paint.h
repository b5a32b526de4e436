#pragma once
// How one of our windows reaches the screen: the redraws WebKit would get
// wrong, and every frame of a window whose shape follows what it paints, go
// through a picture of the whole window first.
#include <gtk/gtk.h>

#include <functional>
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
  struct SurfaceFree {
    void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
  };
  using SurfacePtr = std::unique_ptr<cairo_surface_t, SurfaceFree>;

  // Draws for window from now on, before any other of its draw handlers.
  explicit WindowPaint(GtkWidget* window);
  ~WindowPaint();
  WindowPaint(const WindowPaint&) = delete;
  WindowPaint& operator=(const WindowPaint&) = delete;

  // Cuts the window to what it paints (shape.cut_to_painted), or only what
  // takes the mouse (shape.input_to_painted), frame by frame, so that the two
  // never disagree (see show_frame); click_through: no part of it takes the
  // mouse. Neither: all of it shows again and takes the mouse as the toolkit
  // was last told, so the toolkit is told of input first.
  void follow_painted(const WindowShape& shape);

  // Paints picture (premultiplied, as cairo keeps it) scaled into place
  // (logical pixels) under the page from now on, or nothing more with none;
  // on_painted runs once, when it is first painted on the window.
  void set_underlay(SurfacePtr picture, Rect place, std::function<void()> on_painted);
  // The underlay goes once the page shows something of its own: where each
  // frame is drawn whole into a picture (the shape follows what it paints),
  // with the first frame in which the page itself paints a pixel, so that
  // nothing of the window goes blank in between; elsewhere at once.
  void drop_underlay();
  // Before the window, realized, is first mapped with an underlay: the server
  // is given it as what the window holds and its outline as the window's
  // shape, so that the window shows it the moment it maps (a compositing
  // manager too) instead of nothing until it is first drawn.
  void prime_underlay();

 private:
  struct Underlay {
    SurfacePtr picture;
    Rect place;
    std::function<void()> on_painted;
    bool going = false;  // drop_underlay was called
  };

  static gboolean on_draw(GtkWidget*, cairo_t* cr, gpointer self);
  static void on_unrealize(GtkWidget*, gpointer self);
  static gboolean on_map(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_configure(GtkWidget*, GdkEventConfigure* event, gpointer self);
  static GdkFilterReturn on_x_event(GdkXEvent* xevent, GdkEvent*, gpointer self);
  gboolean draw(cairo_t* cr);
  // Draws all of the window into picture, as its own handlers would, the
  // underlay beneath the page.
  void draw_whole(cairo_surface_t* picture);
  // painted: it counts as painted on the window (on_painted runs).
  void paint_underlay(cairo_t* cr, cairo_operator_t op, bool painted = true);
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
  std::optional<Underlay> m_underlay;
  gulong m_handlers[4] = {0, 0, 0, 0};
  bool m_inner = false;  // drawing into a picture: the window's own handlers draw
  bool m_cut = false;             // what shows follows what it paints
  bool m_input_follows = false;   // what takes the mouse does (implied by a cut)
  bool m_click_through = false;
  bool m_input_shapes = false;  // the display can shape input
  bool m_filled_with_nothing = false;  // the server was told to fill nothing in where it is uncovered
  // While it is not cut: the whole window as last drawn for a redraw of part
  // of it, kept a few seconds for the next one.
  static constexpr guint kSpareSeconds = 3;
  SurfacePtr m_spare;
  bool m_spare_current = false;  // no new frame of the page since
  guint m_spare_timer = 0;
  // While it follows what it paints: the window's last frame and its outline (in m_reader).
  SurfacePtr m_picture;
  OutlineReader m_reader;
  XHeldPixels m_held;
  XFrameInput m_frames;
  int m_framed_width = 0, m_framed_height = 0;  // the window's size when its frames were found
  const std::vector<Rect>* m_outline = nullptr;
  // What the server was last given, physical pixels; nothing: unknown, the
  // next shape is sent whatever it is.
  std::optional<std::vector<Rect>> m_bounding;
  std::optional<std::vector<Rect>> m_input;
};

}  // namespace mavo::platform::gtk
