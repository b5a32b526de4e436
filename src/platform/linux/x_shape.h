#pragma once
// A window's shapes set on its X window itself.
#include <gdk/gdk.h>

#include <memory>
#include <optional>
#include <vector>

#include "platform/platform.h"

namespace mavo::platform::gtk {

enum class ShapeKind { bounding, input };

// Main thread. Cuts the realized X11 window's bounding (what shows) or input
// (what takes the mouse) shape to the rectangles, in the window's physical
// pixels, or makes all of it count again with none. GDK is not told: it keeps
// drawing the whole window and the server keeps what lies outside the shape
// off the screen. Told through GDK, where the shape grew the web view was
// never drawn again (it stayed black), and our other window below was not
// redrawn where it shrank. False when the window is not an X11 one.
bool set_x_shape(GdkWindow* window, ShapeKind kind, const std::vector<Rect>* rects);

// Main thread. Whether the server fills the realized X11 window in where it is
// uncovered or its shape grows: never (what showed there stays until the
// window is drawn) instead of GDK's plain colour, white or black, which
// flashes as a box wherever another window moves or changes its shape above
// ours.
void fill_x_window_with_nothing(GdkWindow* window);

// Main thread, before the realized X11 window is mapped. Has the server fill
// the window with picture (its size in physical pixels, no device scale) wherever it is
// uncovered, which it does the moment the window maps, before the toolkit
// has drawn anything. False when the window is not an X11 one.
bool fill_x_window_with(GdkWindow* window, cairo_surface_t* picture);

// Where the server keeps the pixels a window is drawn into, whatever its
// shape. A window of another depth than the screen's (ARGB on a plain screen)
// is drawn into pixels the server holds for it, or for the window manager's
// frame around it, and shows them as the shapes allow. Drawn through the
// window, pixels outside its shape are lost, and where the shape grows (or the
// window manager, a moment later, grows the frame's to match) the window
// shows what those pixels held before: black, for pixels nothing was drawn
// in. Drawn here, no pixel is lost. Main thread.
class FrameWatch;

// The window manager's frames that lie just over a window, of its very size.
// Some managers (fluxbox, icewm) frame a window so but never copy its input
// shape to the frame, which then takes every click meant for the window below
// where the window itself lets it through. Main thread.
class XFrameInput {
 public:
  XFrameInput();
  ~XFrameInput();
  XFrameInput(const XFrameInput&) = delete;
  XFrameInput& operator=(const XFrameInput&) = delete;

  // Looks for them (round trips to the server, so once the window is mapped,
  // framed by then, and again when its size changed) and gives them the input
  // shape last set; with changed_only, only when they are not the frames
  // found before. From then on the server's reports of the window manager
  // changing them are watched for (see notice).
  void find(GdkWindow* window, bool changed_only = false);
  void forget();
  // An event of the toolkit's connection (an XEvent): when it says the
  // manager may have changed the frames (taken decorations off, framed the
  // window anew, been replaced), they are looked for again. True when the
  // window was put into another frame.
  bool notice(GdkWindow* window, const void* xevent);
  // Cuts what of the frames takes the mouse to rects (the window's physical
  // pixels), or makes all of them take it again with none; kept for frames
  // found later.
  void set(GdkWindow* window, const std::vector<Rect>* rects);

 private:
  void apply(GdkWindow* window) const;

  std::unique_ptr<FrameWatch> m_watch;
  std::vector<unsigned long> m_frames;  // from the window outwards
  std::optional<std::vector<Rect>> m_input;  // none: all of them take the mouse
};

class XHeldPixels {
 public:
  // Looks for them, and has the window they are held for fill nothing in
  // where it is uncovered (see fill_x_window_with_nothing). Round trips to
  // the server, so once the window is mapped (the window manager has framed
  // it by then).
  void find(GdkWindow* window);
  void forget() { m_holder = 0; }
  // Draws picture (the window's size) into the held pixels where the window
  // lies, only within outline (physical pixels); false when none were found.
  // Those outside it are left as they were: the window manager copies the
  // window's shape to its frame a moment later, and until then the frame
  // shows them where the window no longer does.
  bool put(GdkWindow* window, cairo_surface_t* picture, const std::vector<Rect>& outline) const;
  // Cuts the window manager's frame around the window to outline too (or
  // makes all of it show with none), where the frame is just the window's
  // size: it would copy the window's shape itself, but only a moment later.
  void cut_frame(GdkWindow* window, const std::vector<Rect>* outline) const;

 private:
  unsigned long m_holder = 0;  // the window whose pixels are held, 0: none
  bool m_bare_frame = false;   // the holder is a frame of the window's own size
  void* m_visual = nullptr;    // its Visual
  int m_x = 0, m_y = 0;        // where ours lies in its pixels
};

}  // namespace mavo::platform::gtk
