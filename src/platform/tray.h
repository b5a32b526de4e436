#pragma once
// The tray icon with its menu: plain items, check items and separators; mouse
// events on the icon and menu choices reported by item id.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"

namespace mavo::platform {

enum class TrayItemKind { Plain, Check, Separator };

struct TrayItem {
  std::string id;  // empty for a separator
  std::string label;
  TrayItemKind kind = TrayItemKind::Plain;
};

enum class MouseButton { Left, Right, Middle };
enum class ButtonState { Pressed, Released };

struct TrayIconEvent {
  enum class Kind { Click, DoubleClick, Enter, Move, Leave };
  Kind kind = Kind::Click;
  MouseButton button = MouseButton::Left;
  ButtonState state = ButtonState::Released;
  int x = 0, y = 0;  // screen position, physical pixels, when the host tells it
  bool operator==(const TrayIconEvent&) const = default;
};

struct TrayLayout {
  std::string id;
  std::string tooltip;
  std::string icon_png;  // encoded PNG bytes; empty: the tray host's default
  std::vector<TrayItem> menu;
  bool menu_on_left_click = true;
  // What a notice offers (set_notice): an item shown with it at the top of
  // the menu, reported as a menu choice like any other. Empty id: none.
  TrayItem notice_action;
};

class Tray {
 public:
  virtual ~Tray() = default;
  // Main thread, once. Shows the icon with its menu; both check marks start off.
  // The handlers run on the main thread: on_menu for every choice in the menu,
  // on_icon for every mouse event on the icon. A desktop without a tray host
  // is not an error: the tray waits for one.
  virtual Result<void> build(const TrayLayout& layout, std::function<void(const std::string& id)> on_menu,
                             std::function<void(const TrayIconEvent&)> on_icon) = 0;
  // Main thread. Sets a check item's mark; never runs the menu handler.
  virtual Result<void> set_checked(const std::string& id, bool checked) = 0;
  // Main thread. Whether a tray shows the icon: known once build has
  // returned; false while none runs or when the host refused the icon.
  virtual bool shown() const = 0;
  // Main thread. handler runs on the main thread whenever shown() changes
  // (a tray started or ended).
  virtual void set_shown_handler(std::function<void(bool shown)> handler) = 0;
  // Main thread. Something the user should know now: the tooltip becomes
  // text, and the menu opens with text and the layout's notice action above
  // its entries (choosing the text chooses the action). nullopt: as built.
  virtual Result<void> set_notice(const std::optional<std::string>& text) = 0;
};

// The desktop's tray: a StatusNotifierItem host while one runs, else an X11
// panel's XEmbed system tray.
std::unique_ptr<Tray> make_tray();

}  // namespace mavo::platform
