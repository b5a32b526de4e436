#pragma once
// The keyboard focus of a window that must never take it by itself (the
// companion): window managers give a new window the focus unless it says it
// takes none, and some take a window mapped without it for one that wants
// attention. It says it takes none until the user clicks it, and has the
// focus then; it says so again once the focus has gone or it is hidden. The
// window the user typed in before the click can be given the keys back.
#include <gtk/gtk.h>

#include "platform/linux/focus_rules.h"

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
  // Gives the keys back to the window that had them before the click that
  // gave them to this one, while this one still holds them and that one is
  // still on screen; this one takes no focus again until clicked.
  void give_back();
  // The press that gave this window the keys became a drag of it, and the
  // button is up: they go back to the window that had them before the press.
  void drag_ended();
  // The program gives the keys to another of its windows (Open chat shows
  // the panel): this one asks for them no more and takes none until clicked,
  // so that a window manager focusing the window under the pointer (jwm's
  // sloppy focus) leaves them there.
  void keys_sent_elsewhere();

 private:
  static gboolean on_press(GtkWidget*, GdkEventButton* event, gpointer self);
  static gboolean on_focus_out(GtkWidget*, GdkEventFocus*, gpointer self);
  static gboolean on_focus_in(GtkWidget*, GdkEventFocus*, gpointer self);
  static void on_unmap(GtkWidget*, gpointer self);
  static gboolean on_property(GtkWidget*, GdkEventProperty* event, gpointer self);
  static gboolean on_check(gpointer self);
  static gboolean on_given_back(gpointer self);
  static gboolean on_ask(gpointer self);
  void refuse();
  void ask_manager();
  void remember_focus();
  // Where the X focus is now, from here; with toolkit, her window counts as
  // holding it while the toolkit says so (not yet told of a loss).
  FocusAt focus_place(bool toolkit = true) const;

  // How soon after a click the focus should have come, and within how long a
  // loss of it is the window manager taking it back.
  static constexpr guint kFocusCheckMs = 300;
  static constexpr gint64 kTakenBackUs = 600'000;

  GtkWidget* m_window;
  GtkWidget* m_view;
  gulong m_handlers[5] = {0, 0, 0, 0, 0};
  guint32 m_click_time = 0;  // the last click that set the focus, server time
  gint64 m_clicked_at = 0;   // and when, monotonic
  PressFocus m_press;        // what the last press did about the focus
  bool m_back_on_arrival = false;  // keys that still arrive from the last press go back
  guint m_check = 0;
  // The X window that had the keys before the click (0: none known), and
  // whether the window manager named it as its active window.
  unsigned long m_before = 0;
  bool m_before_managed = false;
  unsigned long m_giving_back = 0;  // asked of the window manager, checked once
  guint m_give_back_check = 0;
};

}  // namespace mavo::platform::gtk
