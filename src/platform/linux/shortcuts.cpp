// Global shortcuts through passive X key grabs on the root window. Each grab is
// made four times (with and without Caps Lock and Num Lock) since X matches
// modifier state exactly; auto-repeat is reported by the server as presses
// without releases, which a per-key "down" flag swallows.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>

#include <array>
#include <cctype>
#include <map>

#include "platform/linux/x11.h"
#include "platform/shortcuts.h"

namespace mavo::platform {
namespace {

// Translates a combo's key name into the one XStringToKeysym knows, or null when it is not in the
// table; grab() then tries the name as it stands.
const char* keysym_name(const std::string& key) {
  static const std::map<std::string, const char*> names = {
      {"Space", "space"},   {"Enter", "Return"},    {"Tab", "Tab"},       {"Escape", "Escape"},
      {"Backspace", "BackSpace"}, {"Delete", "Delete"}, {"Insert", "Insert"}, {"Home", "Home"},
      {"End", "End"},       {"PageUp", "Prior"},    {"PageDown", "Next"}, {"Up", "Up"},
      {"Down", "Down"},     {"Left", "Left"},       {"Right", "Right"},   {"-", "minus"},
      {"=", "equal"},       {",", "comma"},         {".", "period"},      {"/", "slash"},
      {";", "semicolon"},   {"'", "apostrophe"},    {"[", "bracketleft"}, {"]", "bracketright"},
      {"\\", "backslash"},  {"`", "grave"},         {"+", "plus"},
  };
  auto it = names.find(key);
  return it == names.end() ? nullptr : it->second;
}

// The modifiers that tell one shortcut from another. The lock keys are left out, so a press with
// Caps Lock on still finds its grab.
constexpr unsigned kCombosMask = ShiftMask | ControlMask | Mod1Mask | Mod4Mask;

unsigned x_modifiers(unsigned m) {
  return (m & kShift ? ShiftMask : 0) | (m & kCtrl ? ControlMask : 0) | (m & kAlt ? Mod1Mask : 0) |
         (m & kSuper ? Mod4Mask : 0);
}

class X11Shortcuts final : public Shortcuts {
 public:
  ~X11Shortcuts() override {
    // The filter was registered with a bare pointer to this object and must not be called after it
    // is gone.
    if (m_filtering) gdk_window_remove_filter(nullptr, &X11Shortcuts::filter, this);
  }

  Result<void> grab(const KeyCombo& combo, std::function<void()> on_press) override {
    if (auto ok = connect(); !ok) return ok;
    // "K" becomes "k", "Enter" becomes "Return", and "F5", which is not in the table, goes through
    // unchanged. Shift comes only from the combo's modifiers, not from the letter's case.
    std::string name = combo.key.size() == 1 && std::isalpha(static_cast<unsigned char>(combo.key[0]))
                           ? std::string(1, static_cast<char>(std::tolower(combo.key[0])))
                           : (keysym_name(combo.key) ? keysym_name(combo.key) : combo.key);
    KeySym sym = XStringToKeysym(name.c_str());
    KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(m_dpy, sym);
    if (code == 0) return fail("This keyboard has no key for that shortcut.", 400);
    unsigned mods = x_modifiers(combo.modifiers);
    bool taken = false;
    {
      // XGrabKey reports a conflict not by its return value but by a later BadAccess error, so the
      // answer is known only after the sync.
      x11::ErrorTrap trap(m_dpy);
      for (unsigned extra : variants()) XGrabKey(m_dpy, code, mods | extra, m_root, False, GrabModeAsync, GrabModeAsync);
      taken = trap.sync() != 0;
    }
    if (taken) {
      // Some of the four grabs may have succeeded before one was refused. Ungrabbing touches only
      // this client's grabs, so the other program keeps its own.
      release(code, mods);
      return fail("That key combination is taken by another program.", 409);
    }
    // Grabbing the same combo again replaces its callback and clears its down flag.
    m_grabs[combo] = Grab{code, mods, std::move(on_press), false};
    return {};
  }

  void ungrab(const KeyCombo& combo) override {
    auto it = m_grabs.find(combo);
    if (it == m_grabs.end()) return;
    release(it->second.code, it->second.mods);
    m_grabs.erase(it);
  }

 private:
  struct Grab {
    KeyCode code;
    unsigned mods;
    std::function<void()> on_press;
    // Set by the first press and cleared by a real release; while it is set, further presses do
    // not fire.
    bool down;
  };

  Result<void> connect() {
    // Set only once a display was obtained, so a failed attempt is made again at the next grab.
    if (m_dpy) return {};
    auto dpy = x11::toolkit_display("Global shortcuts need an X11 desktop session.");
    if (!dpy) return dpy.error();
    // Key events go to the connection that made the grab, so it has to be the toolkit's for the
    // GDK filter to see them.
    m_dpy = dpy.value();
    m_root = DefaultRootWindow(m_dpy);
    Bool supported = False;
    XkbSetDetectableAutoRepeat(m_dpy, True, &supported);
    m_detectable_repeat = supported;
    m_numlock = numlock_mask();
    gdk_window_add_filter(nullptr, &X11Shortcuts::filter, this);
    m_filtering = true;
    return {};
  }

  // Finds the modifier bit Num Lock is bound to, which depends on the keyboard mapping. Row i of
  // the map stands for bit 1 << i: found in row 4, it gives 16, which is Mod2Mask, also the
  // fallback.
  unsigned numlock_mask() const {
    unsigned mask = 0;
    KeyCode numlock = XKeysymToKeycode(m_dpy, XK_Num_Lock);
    XModifierKeymap* map = XGetModifierMapping(m_dpy);
    if (!map) return Mod2Mask;
    // Unused slots in the map hold 0, so a keyboard without Num Lock (keycode 0) would match them
    // if it were not ruled out here.
    for (int i = 0; i < 8 && numlock; ++i)
      for (int k = 0; k < map->max_keypermod; ++k)
        if (map->modifiermap[i * map->max_keypermod + k] == numlock) mask = 1u << i;
    XFreeModifiermap(map);
    return mask ? mask : Mod2Mask;
  }

  // With Num Lock on Mod2 these are 0, 2, 16 and 18.
  std::array<unsigned, 4> variants() const { return {0u, LockMask, m_numlock, m_numlock | LockMask}; }

  void release(KeyCode code, unsigned mods) {
    x11::ErrorTrap trap(m_dpy);
    for (unsigned extra : variants()) XUngrabKey(m_dpy, code, mods | extra, m_root);
  }

  // A release immediately followed by a press of the same key at the same time
  // is auto-repeat on servers without detectable auto-repeat.
  bool repeat_follows(const XKeyEvent& release) const {
    // XPeekEvent blocks on an empty queue, so the check for a waiting event has to come first.
    if (m_detectable_repeat || !XEventsQueued(m_dpy, QueuedAfterReading)) return false;
    XEvent next;
    XPeekEvent(m_dpy, &next);
    return next.type == KeyPress && next.xkey.keycode == release.keycode && next.xkey.time == release.time;
  }

  static GdkFilterReturn filter(GdkXEvent* xevent, GdkEvent*, gpointer self) {
    auto* s = static_cast<X11Shortcuts*>(self);
    auto* e = static_cast<XEvent*>(xevent);
    if (e->type != KeyPress && e->type != KeyRelease) return GDK_FILTER_CONTINUE;
    // The grabs are made with owner_events False, so their events are reported on the root window;
    // keys typed into Mavo's own windows pass on.
    if (e->xkey.window != s->m_root) return GDK_FILTER_CONTINUE;
    bool ours = false;
    if (e->type == KeyRelease) {
      // Modifiers may be let go first, so the release is matched by key alone.
      bool repeat = s->repeat_follows(e->xkey);
      // Shortcuts that share a key are all let go together, and a release that belongs to
      // auto-repeat leaves the flag as it was.
      for (auto& [combo, g] : s->m_grabs)
        if (g.code == e->xkey.keycode) ours = true, g.down = g.down && repeat;
      return ours ? GDK_FILTER_REMOVE : GDK_FILTER_CONTINUE;
    }
    // The state also carries lock and mouse button bits: Ctrl with Num Lock on Mod2 is 20, and the
    // mask leaves 4.
    unsigned mods = e->xkey.state & kCombosMask;
    std::function<void()> fire;
    for (auto& [combo, g] : s->m_grabs) {
      if (g.code != e->xkey.keycode || g.mods != mods) continue;
      ours = true;
      if (!g.down) fire = g.on_press;
      g.down = true;
    }
    // Called on a copy and after the loop, because the callback may grab or ungrab and so change
    // the map being walked.
    if (fire) fire();
    return ours ? GDK_FILTER_REMOVE : GDK_FILTER_CONTINUE;
  }

  Display* m_dpy = nullptr;
  Window m_root = 0;
  unsigned m_numlock = Mod2Mask;
  bool m_detectable_repeat = false;
  bool m_filtering = false;
  std::map<KeyCombo, Grab> m_grabs;
};

}  // namespace

std::unique_ptr<Shortcuts> make_shortcuts() { return std::make_unique<X11Shortcuts>(); }

}  // namespace mavo::platform
