/*
 * Builds the tray icon and its menu, and turns choices and clicks into window calls or events for
 * the pages. The item ids hold it together: the menu table declares them and the choice handler
 * compares against them. The pause and awareness marks make a round trip, since a choice only
 * emits an event and the mark changes when sync_tray is called.
 */
#include "shell/tray.h"

#include "shell/companion.h"
#include "shell/events.h"
#include "shell/panel.h"
#include "shell/page_restart.h"
#include "shell/quit.h"
#include "shell/restart_notice.h"

namespace mavo {

using platform::TrayItem;
using platform::TrayItemKind;

const std::vector<TrayItem>& tray_menu() {
  static const std::vector<TrayItem> menu = {
      {"toggle", "Show / hide Mavo", TrayItemKind::Plain},
      {"chat", "Open chat", TrayItemKind::Plain},
      {"", "", TrayItemKind::Separator},
      {"click_through", "Click-through", TrayItemKind::Check},
      {"pause", "Pause check-ins", TrayItemKind::Check},
      // Marked like the other toggles, from the pause the companion reports.
      {"awareness", "Pause / resume desktop awareness", TrayItemKind::Check},
      {"settings", "Settings\u2026", TrayItemKind::Plain},
      {"", "", TrayItemKind::Separator},
      {"quit", "Quit Mavo", TrayItemKind::Plain},
  };
  return menu;
}

Result<void> setup_tray(App& app, const platform::Services& services) {
  // Tested before anything below uses the tray; the caller gets an error instead of a null
  // dereference.
  if (!services.tray) return fail("the tray is missing from the platform services");
  platform::TrayLayout layout;
  layout.id = "mavo";
  layout.tooltip = "Mavo";
  layout.icon_png = app.config().icon_png;
  layout.menu = tray_menu();
  layout.menu_on_left_click = false;
  layout.notice_action = {kTryNowItem, "Try now", platform::TrayItemKind::Plain};
  // Set before build, so a change reported while the icon is being built already has a handler.
  services.tray->set_shown_handler([&app](bool shown) { app.emit(events::kTrayIcon, shown); });
  return services.tray->build(
      layout, [&app](const std::string& id) { on_tray_menu_event(app, id); },
      [&app](const platform::TrayIconEvent& event) { on_tray_icon_event(app, event); });
}

void on_tray_menu_event(App& app, const std::string& id) {
  // This runs before the id is matched, so an id with no branch below still retries the waiting
  // pages and does nothing else.
  if (id != "quit") try_pages_now(app);
  if (id == "toggle") {
    toggle_companion(app);
  } else if (id == "chat") {
    open_panel(app, "chat");
  } else if (id == "settings") {
    open_panel(app, "settings");
  } else if (id == "click_through") {
    auto state = app.states().get<TrayState>();
    // Asks for the opposite of the stored flag. Without a TrayState it asks for off, which leaves
    // the companion able to take the mouse.
    const bool next = state ? !state->click_through_on() : false;
    // The tray has nowhere to show an error (no companion window, say).
    (void)set_click_through(app, next);
  } else if (id == "pause") {
    app.emit(events::kTrayPause, nullptr);
  } else if (id == "awareness") {
    app.emit(events::kTrayAwareness, nullptr);
  } else if (id == "quit") {
    quit(app);
  }
}

void on_tray_icon_event(App& app, const platform::TrayIconEvent& event) {
  using platform::ButtonState;
  using platform::MouseButton;
  using Kind = platform::TrayIconEvent::Kind;
  // One click can arrive as a press and a release; acting on both would toggle the companion twice
  // and leave it as it was.
  if (event.kind != Kind::Click || event.button != MouseButton::Left || event.state != ButtonState::Released) return;
  try_pages_now(app);
  toggle_companion(app);
}

void register_tray_commands(App& app, const platform::Services&) {
  app.dispatcher().set_sync("sync_tray", [](const Args& args, CommandContext& ctx) -> CallResult {
    if (auto state = ctx.app.states().get<TrayState>()) {
      (void)state->pause.set(args.boolean("paused"));
      // Left as it is by a page that tells only the check-ins' pause.
      if (args.has("awarenessPaused")) (void)state->awareness.set(args.boolean("awarenessPaused"));
    }
    // The reply is the same when there is no TrayState or a mark could not be set.
    return Reply{};
  });
}

}  // namespace mavo
