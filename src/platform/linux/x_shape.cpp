/*
 * Shapes, fills and paints a GdkWindow's X window, and the frames around it, by direct requests on
 * the toolkit's connection. The free functions act on the window alone and keep no state.
 * XFrameInput remembers the frames found over the window and the input shape last set, so either
 * may come first and frames found later still get the shape. XHeldPixels depends on order: its
 * find locates the window holding the pixels, and put and cut_frame work from that result until
 * the next find. Protocol errors are trapped and dropped, since a window may vanish between two
 * requests.
 */
#include "platform/linux/x_shape.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xcomposite.h>
#include <X11/extensions/shape.h>
#include <cairo-xlib.h>
#include <gdk/gdkx.h>

#include <algorithm>
#include <functional>
#include <limits>

#include "platform/linux/frame_watch.h"

namespace mavo::platform::gtk {
namespace {

// X rectangles carry 16-bit positions. An x of 40000 becomes 32767 here, where a plain cast would
// wrap it to -25536, on the other side of the window.
short to_short(int v) {
  return static_cast<short>(std::clamp<int>(v, std::numeric_limits<short>::min(), std::numeric_limits<short>::max()));
}

// Sizes are unsigned 16-bit: -5 becomes 0 rather than 65531, and 70000 becomes 65535 rather than
// 4464.
unsigned short to_ushort(int v) {
  return static_cast<unsigned short>(std::clamp<int>(v, 0, std::numeric_limits<unsigned short>::max()));
}

// Null and empty differ: null removes the shape, so the whole window counts again and x and y play
// no part, while an empty list sets a shape with nothing in it. Otherwise x and y shift all the
// rectangles together.
void shape(Display* dpy, Window xid, int kind, int x, int y, const std::vector<Rect>* rects) {
  if (!rects) {
    XShapeCombineMask(dpy, xid, kind, 0, 0, None, ShapeSet);
    return;
  }
  std::vector<XRectangle> boxes;
  boxes.reserve(rects->size());
  for (const auto& r : *rects) boxes.push_back({to_short(r.x), to_short(r.y), to_ushort(r.width), to_ushort(r.height)});
  // Outlines come row by row, so their rectangles are in order of their tops.
  XShapeCombineRectangles(dpy, xid, kind, x, y, boxes.data(), static_cast<int>(boxes.size()), ShapeSet, YSorted);
}

// Copies picture into pixmap as it is, its alpha too, where and through what
// place (a translation, a clip) says, and has the server take the drawing
// before the pixmap may be let go.
void paint_into(Display* dpy, Pixmap pixmap, Visual* visual, int width, int height, cairo_surface_t* picture,
                const std::function<void(cairo_t*)>& place) {
  cairo_surface_t* target = cairo_xlib_surface_create(dpy, pixmap, visual, width, height);
  cairo_t* cr = cairo_create(target);
  // Must run before the source is set: cairo ties a source to the transform in force at that
  // moment, so a later translation or scale would not move the picture.
  place(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_surface(cr, picture, 0, 0);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_finish(target);
  cairo_surface_destroy(target);
}

}  // namespace

// True means the request was made, not that the server accepted it, as errors are ignored.
bool set_x_shape(GdkWindow* window, ShapeKind kind, const std::vector<Rect>* rects) {
  if (!window || !GDK_IS_X11_WINDOW(window)) return false;
  GdkDisplay* display = gdk_window_get_display(window);
  gdk_x11_display_error_trap_push(display);
  shape(GDK_DISPLAY_XDISPLAY(display), GDK_WINDOW_XID(window), kind == ShapeKind::bounding ? ShapeBounding : ShapeInput,
        0, 0, rects);
  gdk_x11_display_error_trap_pop_ignored(display);
  return true;
}

void fill_x_window_with_nothing(GdkWindow* window) {
  if (!window || !GDK_IS_X11_WINDOW(window)) return;
  GdkDisplay* display = gdk_window_get_display(window);
  gdk_x11_display_error_trap_push(display);
  XSetWindowBackgroundPixmap(GDK_DISPLAY_XDISPLAY(display), GDK_WINDOW_XID(window), None);
  gdk_x11_display_error_trap_pop_ignored(display);
}

// Also false when the picture has no size or the window's attributes can't be read. A window
// larger than the picture shows it repeated, as X tiles backgrounds.
bool fill_x_window_with(GdkWindow* window, cairo_surface_t* picture) {
  if (!window || !GDK_IS_X11_WINDOW(window)) return false;
  GdkDisplay* display = gdk_window_get_display(window);
  Display* dpy = GDK_DISPLAY_XDISPLAY(display);
  const Window xid = GDK_WINDOW_XID(window);
  const int width = cairo_image_surface_get_width(picture), height = cairo_image_surface_get_height(picture);
  gdk_x11_display_error_trap_push(display);
  XWindowAttributes a{};
  bool done = false;
  if (width > 0 && height > 0 && XGetWindowAttributes(dpy, xid, &a)) {
    // The pixmap takes the window's own depth, because the server refuses a background of another
    // depth.
    const Pixmap pixmap = XCreatePixmap(dpy, xid, static_cast<unsigned>(width), static_cast<unsigned>(height),
                                        static_cast<unsigned>(a.depth));
    paint_into(dpy, pixmap, a.visual, width, height, picture, [](cairo_t*) {});
    // The window keeps the pixmap as long as it is its background.
    XSetWindowBackgroundPixmap(dpy, xid, pixmap);
    XFreePixmap(dpy, pixmap);
    done = true;
  }
  gdk_x11_display_error_trap_pop_ignored(display);
  return done;
}

namespace {

// Every window under holder that lies across ours (at x, y in holder), ours
// aside: told to fill nothing in.
void fill_behind_with_nothing(Display* dpy, Window holder, Window ours, int x, int y) {
  Window root = 0, parent = 0, *children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(dpy, holder, &root, &parent, &children, &count)) return;
  for (unsigned int i = 0; i < count; ++i) {
    XWindowAttributes a{};
    // Input-only windows have no background, and setting one is a protocol error. Skipping ours
    // leaves out its children too.
    if (children[i] == ours || !XGetWindowAttributes(dpy, children[i], &a) || a.c_class != InputOutput) continue;
    if (a.x >= x + 1 || a.y >= y + 1 || a.x + a.width <= x || a.y + a.height <= y) continue;
    XSetWindowBackgroundPixmap(dpy, children[i], None);
    // Positions are relative to the parent, so ours is restated for the next level: at 10, 30 in
    // holder, with the child at 4, 20, it lies at 6, 10 in the child.
    fill_behind_with_nothing(dpy, children[i], ours, x - a.x, y - a.y);
  }
  if (children) XFree(children);
}

}  // namespace

XFrameInput::XFrameInput() : m_watch(std::make_unique<FrameWatch>()) {}
// Defined here because the header only declares FrameWatch, and the unique_ptr needs the full type
// to delete it.
XFrameInput::~XFrameInput() = default;

// The old list is taken out first, so a window that is null or not an X11 one leaves no frames
// behind. The comparison covers the frames' ids and their order.
void XFrameInput::find(GdkWindow* window, bool changed_only) {
  std::vector<unsigned long> before;
  before.swap(m_frames);
  if (!window || !GDK_IS_X11_WINDOW(window)) return;
  const auto frames = m_watch->find(GDK_WINDOW_XDISPLAY(window), GDK_WINDOW_XID(window));
  m_frames.assign(frames.begin(), frames.end());
  if (!changed_only || m_frames != before) apply(window);
}

// The input shape is kept, so the next find gives it to the new frames.
void XFrameInput::forget() {
  m_frames.clear();
  m_watch->forget();
}

// Unrelated events end here without a round trip. A false result can still mean the frames were
// looked up again, since only reframed returns true.
bool XFrameInput::notice(GdkWindow* window, const void* xevent) {
  const FrameWatch::Change change = m_watch->notice(*static_cast<const XEvent*>(xevent));
  if (change == FrameWatch::Change::none) return false;
  find(window, true);
  return change == FrameWatch::Change::reframed;
}

// The rectangles are copied, so the caller's list need not outlive the call.
void XFrameInput::set(GdkWindow* window, const std::vector<Rect>* rects) {
  if (rects) m_input = *rects;
  else m_input.reset();
  apply(window);
}

void XFrameInput::apply(GdkWindow* window) const {
  if (m_frames.empty() || !window || !GDK_IS_X11_WINDOW(window)) return;
  GdkDisplay* display = gdk_window_get_display(window);
  gdk_x11_display_error_trap_push(display);
  for (unsigned long frame : m_frames)
    shape(GDK_DISPLAY_XDISPLAY(display), frame, ShapeInput, 0, 0, m_input ? &*m_input : nullptr);
  gdk_x11_display_error_trap_pop_ignored(display);
}

// Climbs from the window to the root's child that contains it, and clears the earlier result first
// so that a failure leaves put and cut_frame idle.
void XHeldPixels::find(GdkWindow* window) {
  m_holder = 0;
  m_bare_frame = false;
  if (!window || !GDK_IS_X11_WINDOW(window)) return;
  GdkDisplay* display = gdk_window_get_display(window);
  Display* dpy = GDK_DISPLAY_XDISPLAY(display);
  int event = 0, error = 0;
  // Only the Composite extension holds pixels for a window.
  if (!XCompositeQueryExtension(dpy, &event, &error)) return;
  gdk_x11_display_error_trap_push(display);
  const Window ours = GDK_WINDOW_XID(window);
  Window holder = 0;
  XWindowAttributes held{}, own{};
  // The server holds pixels for the topmost window whose depth is not its parent's.
  for (Window w = ours;;) {
    XWindowAttributes a{}, pa{};
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (!XGetWindowAttributes(dpy, w, &a) || !XQueryTree(dpy, w, &root, &parent, &children, &count)) break;
    if (w == ours) own = a;
    if (children) XFree(children);
    if (!parent || !XGetWindowAttributes(dpy, parent, &pa)) break;
    // Overwritten on the way up, so the outermost match stays. On a 24-bit root, a 32-bit window
    // in a 24-bit frame is its own holder; in a 32-bit frame, the frame is.
    if (a.depth != pa.depth) {
      holder = w;
      held = a;
    }
    if (parent == root) break;
    w = parent;
  }
  int x = 0, y = 0;
  Window child = 0;
  if (holder && XTranslateCoordinates(dpy, ours, holder, 0, 0, &x, &y, &child)) {
    m_holder = holder;
    m_visual = held.visual;
    // The held pixels take in the window's border too.
    m_x = x + held.border_width;
    // With ours at 4, 24 inside a holder whose border is 1 wide, drawing starts at 5, 25.
    m_y = y + held.border_width;
    // An 800x600 window at 0, 0 in an 800x600 frame qualifies; one pushed down by a title bar does
    // not. It is measured only here, so a resize calls for another find.
    m_bare_frame = holder != ours && x == 0 && y == 0 && held.width == own.width && held.height == own.height;
    // The window manager's frame too keeps what showed where it is uncovered,
    // and so do the windows it may keep behind ours (openbox keeps black ones).
    XSetWindowBackgroundPixmap(dpy, holder, None);
    if (holder != ours) fill_behind_with_nothing(dpy, holder, ours, x, y);
  }
  gdk_x11_display_error_trap_pop_ignored(display);
}

// Needs a find that succeeded; the position and visual used are the ones it stored.
bool XHeldPixels::put(GdkWindow* window, cairo_surface_t* picture, const std::vector<Rect>& outline) const {
  if (!m_holder || !window || !GDK_IS_X11_WINDOW(window)) return false;
  GdkDisplay* display = gdk_window_get_display(window);
  Display* dpy = GDK_DISPLAY_XDISPLAY(display);
  double sx = 1, sy = 1;
  cairo_surface_get_device_scale(picture, &sx, &sy);
  const int width = cairo_image_surface_get_width(picture), height = cairo_image_surface_get_height(picture);
  gdk_x11_display_error_trap_push(display);
  // Named anew each time: the server gives a window new pixels when it is mapped or resized.
  const Pixmap pixmap = XCompositeNameWindowPixmap(dpy, m_holder);
  // The outline is added before the scale and so stays in physical pixels. The scale then undoes
  // the picture's device scale: 1600 pixels at scale 2 measure 800 units, and scaling by 2 covers
  // 1600 pixels again. An empty outline clips everything away.
  paint_into(dpy, pixmap, static_cast<Visual*>(m_visual), m_x + width, m_y + height, picture, [&](cairo_t* cr) {
    cairo_translate(cr, m_x, m_y);
    for (const Rect& r : outline) cairo_rectangle(cr, r.x, r.y, r.width, r.height);
    cairo_clip(cr);
    cairo_scale(cr, sx, sy);
  });
  // Gives up only the name made above; the window goes on using its pixels.
  XFreePixmap(dpy, pixmap);
  gdk_x11_display_error_trap_pop_ignored(display);
  return true;
}

// A bare frame is never the window itself, so this leaves the window's own shape to set_x_shape.
void XHeldPixels::cut_frame(GdkWindow* window, const std::vector<Rect>* outline) const {
  if (!m_holder || !m_bare_frame || !window || !GDK_IS_X11_WINDOW(window)) return;
  GdkDisplay* display = gdk_window_get_display(window);
  gdk_x11_display_error_trap_push(display);
  shape(GDK_DISPLAY_XDISPLAY(display), m_holder, ShapeBounding, m_x, m_y, outline);
  gdk_x11_display_error_trap_pop_ignored(display);
}

}  // namespace mavo::platform::gtk
