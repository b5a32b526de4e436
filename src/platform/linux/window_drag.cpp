// Dragging a window with the pointer, driven here rather than by the window
// manager: the page asks only after the press has moved a few pixels, one
// hop later, and a move drag the window manager starts then begins from
// wherever the pointer has got to, so the window lags the pointer by that
// distance, or stops short when the button is let go before the manager took
// the pointer. Here the window follows the pointer's own events with the grip
// the press had, and ends where the button was let go.
#include <cmath>

#include "platform/linux/desktop.h"

namespace mavo::platform::gtk {
namespace {

// The pointer on the root window, logical pixels, and the buttons held.
bool pointer_state(GtkWidget* window, double& x, double& y, GdkModifierType& held) {
  GdkDisplay* display = gtk_widget_get_display(window);
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
  if (!pointer) return false;
  gdk_window_get_device_position_double(gdk_screen_get_root_window(gtk_widget_get_screen(window)), pointer, &x, &y, &held);
  return true;
}

}  // namespace

void GtkWebWindow::start_dragging(std::optional<Point> grip) {
  double x = 0, y = 0;
  GdkModifierType held{};
  if (!gtk_widget_get_mapped(m_window) || !pointer_state(m_window, x, y, held)) return;
  GdkRectangle at = frame();
  m_drag_grip = grip ? *grip : Point{static_cast<int>(std::lround(x)) - at.x, static_cast<int>(std::lround(y)) - at.y};
  if (!(held & GDK_BUTTON1_MASK)) {
    // Let go before the page's request came: where it was let go is where it ends.
    drag_to(x, y);
    end_drag();
    return;
  }
  if (m_drag_connected) return;
  m_drag_connected = true;
  // The press went to the web view, so its implicit grab sends the pointer's
  // events there, wherever the pointer goes, until the button is let go.
  g_signal_connect(m_view, "motion-notify-event", G_CALLBACK(&GtkWebWindow::on_drag_motion), this);
  g_signal_connect(m_view, "button-release-event", G_CALLBACK(&GtkWebWindow::on_drag_release), this);
  g_signal_connect(m_view, "grab-broken-event", G_CALLBACK(&GtkWebWindow::on_drag_broken), this);
}

bool GtkWebWindow::carried() {
  if (!m_drag_grip) return false;
  double x = 0, y = 0;
  GdkModifierType held{};
  if (pointer_state(m_window, x, y, held) && (held & GDK_BUTTON1_MASK)) return true;
  end_drag();
  return false;
}

void GtkWebWindow::drag_to(double root_x, double root_y) {
  gtk_window_move(GTK_WINDOW(m_window), static_cast<int>(std::lround(root_x)) - m_drag_grip->x,
                  static_cast<int>(std::lround(root_y)) - m_drag_grip->y);
}

void GtkWebWindow::end_drag() {
  if (!m_drag_grip) return;
  m_drag_grip.reset();
  // A press that carried her gave her the keys to no end: they go back to
  // where the user was typing, as when her quick input closes.
  if (m_click_focus) m_click_focus->drag_ended();
}

gboolean GtkWebWindow::on_drag_motion(GtkWidget*, GdkEventMotion* event, gpointer self) {
  auto* w = static_cast<GtkWebWindow*>(self);
  if (!w->m_drag_grip) return FALSE;
  w->drag_to(event->x_root, event->y_root);
  // A release this window never heard of (another grab took the pointer): the drag ends here.
  if (!(event->state & GDK_BUTTON1_MASK)) w->end_drag();
  gdk_event_request_motions(event);
  // The page does not follow the pointer while it carries the window.
  return TRUE;
}

gboolean GtkWebWindow::on_drag_release(GtkWidget*, GdkEventButton* event, gpointer self) {
  auto* w = static_cast<GtkWebWindow*>(self);
  if (!w->m_drag_grip || event->button != GDK_BUTTON_PRIMARY) return FALSE;
  w->drag_to(event->x_root, event->y_root);
  w->end_drag();
  // The page hears the release as well: its press is over.
  return FALSE;
}

gboolean GtkWebWindow::on_drag_broken(GtkWidget*, GdkEvent*, gpointer self) {
  static_cast<GtkWebWindow*>(self)->end_drag();
  return FALSE;
}

}  // namespace mavo::platform::gtk
