#pragma once
// The keyboard focus of a window that must never take it by itself (the
// companion): window managers give a new window the focus unless it says it
// takes none, and some take a window mapped without it for one that wants
// attention. It says it takes none until the user clicks it, and has the
// focus then; it says so again once the focus has gone or it is hidden.
#include <gtk/gtk.h>

namespace mavo::platform::gtk {

// Main thread, all of it. Made before the window is first shown.
class ClickFocus {
 public:
  // view: the window's child that takes its clicks.
  ClickFocus(GtkWidget* window, GtkWidget* view);
  ~ClickFocus();
  ClickFocus(const ClickFocus&) = delete;
  ClickFocus& operator=(const ClickFocus&) = delete;

  // The window may take the focus now (asked for by its page or a click).
  void allow();

 private:
  static gboolean on_press(GtkWidget*, GdkEventButton* event, gpointer self);
  static gboolean on_focus_out(GtkWidget*, GdkEventFocus*, gpointer self);
  static void on_unmap(GtkWidget*, gpointer self);
  static gboolean on_property(GtkWidget*, GdkEventProperty* event, gpointer self);
  static gboolean on_check(gpointer self);
  void refuse();
  void ask_manager();

  // How soon after a click the focus should have come, and within how long a
  // loss of it is the window manager taking it back.
  static constexpr guint kFocusCheckMs = 300;
  static constexpr gint64 kTakenBackUs = 600'000;

  GtkWidget* m_window;
  GtkWidget* m_view;
  gulong m_handlers[4] = {0, 0, 0, 0};
  guint32 m_click_time = 0;  // the last click that set the focus, server time
  gint64 m_clicked_at = 0;   // and when, monotonic
  bool m_asked = false;      // the window manager was asked for the focus since
  guint m_check = 0;
};

}  // namespace mavo::platform::gtk
