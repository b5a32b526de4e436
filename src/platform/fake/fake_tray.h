#pragma once
// In-memory tray: keeps what was built, the check marks and every mark set; a
// test chooses items and sends icon events as the tray host would.
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "platform/tray.h"

namespace mavo::platform::fake {

class FakeTray final : public Tray {
 public:
  Result<void> build(const TrayLayout& s, std::function<void(const std::string&)> menu,
                     std::function<void(const TrayIconEvent&)> icon) override {
    if (!build_error.empty()) return fail(build_error);
    layout = s;
    on_menu = std::move(menu);
    on_icon = std::move(icon);
    for (const auto& item : s.menu)
      if (item.kind == TrayItemKind::Check) checked[item.id] = false;
    return {};
  }
  Result<void> set_checked(const std::string& id, bool on) override {
    if (!checked.count(id)) return fail("no check item " + id);
    checked[id] = on;
    marks.emplace_back(id, on);
    return {};
  }

  Result<void> set_notice(const std::optional<std::string>& text) override {
    notice = text;
    notices.push_back(text);
    return {};
  }

  bool shown() const override { return icon_shown; }
  void set_shown_handler(std::function<void(bool)> handler) override { on_shown = std::move(handler); }

  // Test helpers: a tray host starting or ending, a choice in the menu, an event on the icon.
  void host_running(bool on) {
    if (icon_shown == on) return;
    icon_shown = on;
    if (on_shown) on_shown(on);
  }
  void choose(const std::string& id) {
    if (on_menu) on_menu(id);
  }
  void mouse(const TrayIconEvent& event) {
    if (on_icon) on_icon(event);
  }

  bool icon_shown = true;
  std::function<void(bool)> on_shown;
  std::string build_error;
  std::optional<TrayLayout> layout;
  std::function<void(const std::string&)> on_menu;
  std::function<void(const TrayIconEvent&)> on_icon;
  std::map<std::string, bool> checked;
  std::vector<std::pair<std::string, bool>> marks;  // every set_checked, in order
  std::optional<std::string> notice;                // as last set
  std::vector<std::optional<std::string>> notices;  // every set_notice, in order
};

}  // namespace mavo::platform::fake
