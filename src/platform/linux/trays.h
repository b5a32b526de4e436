#pragma once
// The two kinds of tray a Linux desktop offers, which make_tray hands between:
// a StatusNotifierItem host over the session bus, and the older XEmbed system
// tray of X11 panels (icewm, fluxbox, jwm, i3bar, tint2, trayer...).
#include <functional>
#include <memory>
#include <string>

#include "platform/tray.h"

namespace mavo::platform::gtk {

// The StatusNotifierItem. no_host runs on the main thread with the reason
// whenever no host will show the icon (no session bus, no watcher, a refusal).
std::unique_ptr<Tray> make_sni_tray(std::function<void(const std::string& why)> no_host);

// A GTK status icon, which docks in the XEmbed tray of the screen's tray
// manager (the owner of the _NET_SYSTEM_TRAY_S<n> selection) and follows a
// manager that comes or goes. It is built inactive: nothing is on screen and
// shown() is false until set_active(true).
class XembedTray : public Tray {
 public:
  // Main thread. Puts the icon up for a tray manager, or takes it down.
  virtual void set_active(bool active) = 0;
  // Main thread. Whether a tray manager runs on the screen now.
  virtual bool manager_present() const = 0;
};
std::unique_ptr<XembedTray> make_xembed_tray();

}  // namespace mavo::platform::gtk
