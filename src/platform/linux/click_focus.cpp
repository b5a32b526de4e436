#include "platform/linux/click_focus.h"

#include <array>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>

#include <utility>

#include "platform/linux/x11.h"

namespace mavo::platform::gtk {
namespace {

Atom atom(GdkDisplay* display, const char* name) { return gdk_x11_get_xatom_by_name_for_display(display, name); }

// Whether the window manager marks the X11 window as wanting attention.
bool flagged_for_attention(GdkWindow* window) {
  GdkDisplay* display = gdk_window_get_display(window);
  auto state = x11::long_property(GDK_DISPLAY_XDISPLAY(display), GDK_WINDOW_XID(window), atom(display, "_NET_WM_STATE"),
                                  XA_ATOM);
  if (!state) return false;
  const Atom wants = atom(display, "_NET_WM_STATE_DEMANDS_ATTENTION");
  for (unsigned long a : *state)
    if (a == wants) return true;
  return false;
}

// Sends the window manager a request about `about` as a client message to the
// root window of `screen_of`, where managers listen for them.
void send_to_manager(GdkWindow* screen_of, Window about, const char* type, std::array<long, 5> data) {
  GdkDisplay* display = gdk_window_get_display(screen_of);
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = about;
  e.xclient.message_type = atom(display, type);
  e.xclient.format = 32;
  for (std::size_t i = 0; i < data.size(); ++i) e.xclient.data.l[i] = data[i];
  gdk_x11_display_error_trap_push(display);
  XSendEvent(GDK_DISPLAY_XDISPLAY(display), GDK_WINDOW_XID(gdk_screen_get_root_window(gdk_window_get_screen(screen_of))),
             False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
  gdk_x11_display_error_trap_pop_ignored(display);
}

// Asks the window manager to take back its mark that the window wants attention.
void decline_attention(GdkWindow* window) {
  GdkDisplay* display = gdk_window_get_display(window);
  send_to_manager(window, GDK_WINDOW_XID(window), "_NET_WM_STATE",
                  {0 /* remove */, static_cast<long>(atom(display, "_NET_WM_STATE_DEMANDS_ATTENTION")), 0,
                   1 /* asked for by the application */, 0});
}

// Asks the window manager for the focus of the window as a pager asks for a
// window the user picked, with the time of the user's click: the way every
// manager that keeps the focus to itself (i3, jwm) accepts.
void ask_for_focus(GdkWindow* window, guint32 time) {
  send_to_manager(window, GDK_WINDOW_XID(window), "_NET_ACTIVE_WINDOW",
                  {2 /* a pager's request, for the user */, static_cast<long>(time), 0, 0, 0});
}

// Whether the X window still exists and is on screen; asking about one that is
// gone is an X error, caught here.
bool on_screen(GdkDisplay* display, Window w) {
  XWindowAttributes attributes{};
  gdk_x11_display_error_trap_push(display);
  Status ok = XGetWindowAttributes(GDK_DISPLAY_XDISPLAY(display), w, &attributes);
  const int error = gdk_x11_display_error_trap_pop(display);
  return ok && !error && attributes.map_state == IsViewable;
}

// Asks the window manager to make `target` the active window again, as a pager
// asks for a window the user picked, at the server's time now; `from` is the
// window holding the keys.
void ask_to_activate(GdkWindow* from, Window target, guint32 time) {
  send_to_manager(from, target, "_NET_ACTIVE_WINDOW",
                  {2 /* a pager's request, for the user */, static_cast<long>(time), static_cast<long>(GDK_WINDOW_XID(from)), 0, 0});
}

// Whether the X window w is `top` or lies inside it.
bool is_within(Display* dpy, Window w, Window top) {
  for (int depth = 0; w != None && depth < 32; ++depth) {
    if (w == top) return true;
    Window root = None, parent = None;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(dpy, w, &root, &parent, &children, &count)) return false;
    if (children) XFree(children);
    if (parent == root) return false;
    w = parent;
  }
  return false;
}

void set_input_focus(GdkDisplay* display, Window target, guint32 time) {
  gdk_x11_display_error_trap_push(display);
  XSetInputFocus(GDK_DISPLAY_XDISPLAY(display), target, RevertToParent, time);
  gdk_x11_display_error_trap_pop_ignored(display);
}

}  // namespace

ClickFocus::ClickFocus(GtkWidget* window, GtkWidget* view) : m_window(window), m_view(view) {
  GtkWindow* w = GTK_WINDOW(window);
  // No focus on map, and a user time of 0 on it (which the toolkit sets for
  // that), for the window managers that go by the time; no focus at all for
  // those that give every new window the focus it accepts.
  gtk_window_set_focus_on_map(w, FALSE);
  gtk_window_set_accept_focus(w, FALSE);
  gtk_widget_add_events(window, GDK_PROPERTY_CHANGE_MASK);
  m_handlers[0] = g_signal_connect(view, "button-press-event", G_CALLBACK(&ClickFocus::on_press), this);
  m_handlers[1] = g_signal_connect(window, "focus-out-event", G_CALLBACK(&ClickFocus::on_focus_out), this);
  m_handlers[2] = g_signal_connect(window, "unmap", G_CALLBACK(&ClickFocus::on_unmap), this);
  m_handlers[3] = g_signal_connect(window, "property-notify-event", G_CALLBACK(&ClickFocus::on_property), this);
  // After the toolkit's own handler, which marks the window as focused.
  m_handlers[4] = g_signal_connect_after(window, "focus-in-event", G_CALLBACK(&ClickFocus::on_focus_in), this);
}

ClickFocus::~ClickFocus() {
  if (m_check) g_source_remove(m_check);
  if (m_give_back_check) g_source_remove(m_give_back_check);
  g_signal_handler_disconnect(m_view, m_handlers[0]);
  for (int i = 1; i < 5; ++i) g_signal_handler_disconnect(m_window, m_handlers[i]);
}

void ClickFocus::allow() {
  // Asked for by its page or the program: the keys are wanted here now.
  m_back_on_arrival = false;
  gtk_window_set_accept_focus(GTK_WINDOW(m_window), TRUE);
}

void ClickFocus::refuse() { gtk_window_set_accept_focus(GTK_WINDOW(m_window), FALSE); }

// A window that takes no focus gets none from the window manager when it is
// clicked either; it sets it itself, with the click's time, as such windows do.
gboolean ClickFocus::on_press(GtkWidget*, GdkEventButton* event, gpointer self) {
  auto* p = static_cast<ClickFocus*>(self);
  p->allow();
  GdkWindow* window = gtk_widget_get_window(p->m_window);
  if (window && GDK_IS_X11_WINDOW(window) && !gtk_window_has_toplevel_focus(GTK_WINDOW(p->m_window))) {
    // A click right after the keys were given back takes them again.
    if (p->m_give_back_check) g_source_remove(p->m_give_back_check), p->m_give_back_check = 0;
    p->remember_focus();
    set_input_focus(gdk_window_get_display(window), GDK_WINDOW_XID(window), event->time);
    p->m_click_time = event->time;
    p->m_clicked_at = g_get_monotonic_time();
    p->m_press = PressFocus{true, false};
    if (p->m_check) g_source_remove(p->m_check);
    p->m_check = g_timeout_add(kFocusCheckMs, &ClickFocus::on_check, p);
  } else {
    // The keys were here already (her quick input open): this press moves none.
    p->m_press = PressFocus{};
  }
  return FALSE;
}

// The window the user was typing in: the one the window manager names active,
// else the X focus itself. A manager whose focus follows the pointer (i3) may
// name her already, though the keys are still where they were.
void ClickFocus::remember_focus() {
  GdkWindow* window = gtk_widget_get_window(m_window);
  GdkDisplay* display = gdk_window_get_display(window);
  Display* dpy = GDK_DISPLAY_XDISPLAY(display);
  const Window root = GDK_WINDOW_XID(gdk_screen_get_root_window(gdk_window_get_screen(window)));
  const Window own = GDK_WINDOW_XID(window);
  m_before = 0;
  auto active = x11::long_property(dpy, root, atom(display, "_NET_ACTIVE_WINDOW"), XA_WINDOW);
  m_before_managed = active.has_value();
  if (active && !active->empty() && (*active)[0] != None && (*active)[0] != own) {
    m_before = (*active)[0];
  } else {
    Window focus = None;
    int revert = 0;
    gdk_x11_display_error_trap_push(display);
    XGetInputFocus(dpy, &focus, &revert);
    const bool elsewhere = focus != None && focus != PointerRoot && focus != root && !is_within(dpy, focus, own);
    gdk_x11_display_error_trap_pop_ignored(display);
    if (elsewhere) m_before = focus;
  }
  if (m_before == own) m_before = 0;
}

void ClickFocus::give_back() {
  const Window before = std::exchange(m_before, 0);
  GdkWindow* window = gtk_widget_get_window(m_window);
  if (!before || !window || !GDK_IS_X11_WINDOW(window) || !gtk_window_has_toplevel_focus(GTK_WINDOW(m_window)))
    return;
  GdkDisplay* display = gdk_window_get_display(window);
  // With that window gone the keys stay here rather than go nowhere.
  if (!on_screen(display, before)) return;
  // No more asking for the focus the click wanted, and none taken again.
  if (m_check) g_source_remove(m_check), m_check = 0;
  m_clicked_at = 0;
  refuse();
  const guint32 now = gdk_x11_get_server_time(window);
  if (!m_before_managed) {
    set_input_focus(display, before, now);
    return;
  }
  ask_to_activate(window, before, now);
  // A manager that ignores the request leaves the keys here: they are set then.
  m_giving_back = before;
  if (m_give_back_check) g_source_remove(m_give_back_check);
  m_give_back_check = g_timeout_add(kFocusCheckMs, &ClickFocus::on_given_back, this);
}

gboolean ClickFocus::on_given_back(gpointer self) {
  auto* p = static_cast<ClickFocus*>(self);
  p->m_give_back_check = 0;
  const Window target = std::exchange(p->m_giving_back, 0);
  GdkWindow* window = gtk_widget_get_window(p->m_window);
  if (!target || !window || !gtk_window_has_toplevel_focus(GTK_WINDOW(p->m_window))) return G_SOURCE_REMOVE;
  GdkDisplay* display = gdk_window_get_display(window);
  if (on_screen(display, target)) set_input_focus(display, target, gdk_x11_get_server_time(window));
  return G_SOURCE_REMOVE;
}

FocusAt ClickFocus::focus_place(bool toolkit) const {
  GdkWindow* window = gtk_widget_get_window(m_window);
  if (!window || !GDK_IS_X11_WINDOW(window)) return FocusAt::elsewhere;
  if (toolkit && gtk_window_has_toplevel_focus(GTK_WINDOW(m_window))) return FocusAt::her;
  GdkDisplay* display = gdk_window_get_display(window);
  Display* dpy = GDK_DISPLAY_XDISPLAY(display);
  const Window root = GDK_WINDOW_XID(gdk_screen_get_root_window(gdk_window_get_screen(window)));
  Window focus = None;
  int revert = 0;
  gdk_x11_display_error_trap_push(display);
  XGetInputFocus(dpy, &focus, &revert);
  const auto parent = [dpy](unsigned long w) -> unsigned long {
    Window up = None, top = None, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(dpy, w, &top, &up, &children, &count)) return None;
    if (children) XFree(children);
    return up;
  };
  const auto ours = [display](unsigned long w) { return gdk_x11_window_lookup_for_display(display, w) != nullptr; };
  const FocusAt at = place_of_focus(focus, root, GDK_WINDOW_XID(window), m_before, parent, ours);
  gdk_x11_display_error_trap_pop_ignored(display);
  return at;
}

// Some window managers leave the focus where it was (i3) or take it back at
// once (jwm) when a window sets it itself: it is asked of them then.
void ClickFocus::ask_manager() {
  GdkWindow* window = gtk_widget_get_window(m_window);
  if (m_press.asked || !window || !GDK_IS_X11_WINDOW(window) || !gtk_widget_get_mapped(m_window) ||
      gtk_window_has_toplevel_focus(GTK_WINDOW(m_window)))
    return;
  m_press.asked = true;
  allow();
  ask_for_focus(window, m_click_time);
}

gboolean ClickFocus::on_check(gpointer self) {
  auto* p = static_cast<ClickFocus*>(self);
  p->m_check = 0;
  if (focus_step(FocusMoment::check, p->focus_place(), p->m_press) == FocusStep::ask) p->ask_manager();
  return G_SOURCE_REMOVE;
}

gboolean ClickFocus::on_ask(gpointer self) {
  auto* p = static_cast<ClickFocus*>(self);
  p->m_check = 0;
  p->ask_manager();
  return G_SOURCE_REMOVE;
}

gboolean ClickFocus::on_focus_out(GtkWidget*, GdkEventFocus*, gpointer self) {
  auto* p = static_cast<ClickFocus*>(self);
  // Lost right after the click that gave it: taken back by the manager when
  // it went back where it was, else sent on by the program (its panel) or the user.
  const bool soon = p->m_clicked_at && g_get_monotonic_time() - p->m_clicked_at < kTakenBackUs;
  // The toolkit marks the window unfocused after this handler: the server says where the keys went.
  const FocusStep step =
      focus_step(soon ? FocusMoment::lost_soon : FocusMoment::lost, p->focus_place(false), p->m_press);
  if (step == FocusStep::ask) {
    if (p->m_check) g_source_remove(p->m_check);
    p->m_check = g_idle_add(&ClickFocus::on_ask, p);
    return FALSE;
  }
  if (p->m_check) g_source_remove(p->m_check), p->m_check = 0;
  p->refuse();
  return FALSE;
}

gboolean ClickFocus::on_focus_in(GtkWidget*, GdkEventFocus*, gpointer self) {
  auto* p = static_cast<ClickFocus*>(self);
  // The focus a drag's press asked for came after the drag: it goes back.
  if (std::exchange(p->m_back_on_arrival, false)) p->give_back();
  return FALSE;
}

void ClickFocus::drag_ended() {
  const PressFocus press = std::exchange(m_press, PressFocus{});
  // No more asking for the focus the press wanted, nor taking it again.
  if (m_check) g_source_remove(m_check), m_check = 0;
  m_clicked_at = 0;
  switch (focus_step(FocusMoment::drag_ended, focus_place(), press)) {
    case FocusStep::give_back:
      give_back();
      return;
    case FocusStep::refuse_and_give_back_on_arrival:
      refuse();
      m_back_on_arrival = true;
      return;
    case FocusStep::refuse:
      refuse();
      return;
    case FocusStep::ask:
    case FocusStep::none:
      return;
  }
}

void ClickFocus::keys_sent_elsewhere() {
  if (m_check) g_source_remove(m_check), m_check = 0;
  m_clicked_at = 0;
  m_press.asked = true;
  m_back_on_arrival = false;
  refuse();
}

void ClickFocus::on_unmap(GtkWidget*, gpointer self) { static_cast<ClickFocus*>(self)->refuse(); }

// A window mapped without the focus is marked as wanting attention by some
// window managers (metacity), though it asked for none.
gboolean ClickFocus::on_property(GtkWidget*, GdkEventProperty* event, gpointer self) {
  auto* p = static_cast<ClickFocus*>(self);
  GdkWindow* window = event->window;
  if (!window || !GDK_IS_X11_WINDOW(window) || event->state != GDK_PROPERTY_NEW_VALUE) return FALSE;
  if (gdk_x11_atom_to_xatom_for_display(gdk_window_get_display(window), event->atom) !=
      atom(gdk_window_get_display(window), "_NET_WM_STATE"))
    return FALSE;
  if (gtk_widget_get_mapped(p->m_window) && !gtk_window_get_urgency_hint(GTK_WINDOW(p->m_window)) &&
      flagged_for_attention(window))
    decline_attention(window);
  return FALSE;
}

}  // namespace mavo::platform::gtk
