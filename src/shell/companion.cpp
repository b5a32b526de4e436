#include "shell/companion.h"

#include "shell/events.h"
#include "shell/tray.h"

namespace mavo {

Result<void> set_click_through(App& app, bool enabled) {
  auto* companion = app.desktop().window("companion");
  if (!companion) return fail("companion window missing");
  if (auto applied = companion->set_click_through(enabled); !applied) return applied;
  if (auto tray = app.states().get<TrayState>()) {
    tray->set_click_through_on(enabled);
    (void)tray->click_through.set(enabled);
  }
  app.emit(events::kClickThrough, enabled);
  return {};
}

void toggle_companion(App& app) {
  auto* companion = app.desktop().window("companion");
  if (!companion) return;
  const bool show = !companion->visible();
  if (show) companion->show();
  else companion->hide();
  app.emit(events::kCompanionVisibility, show, std::string("companion"));
}

void register_companion_commands(App& app, const platform::Services&) {
  app.dispatcher().set_sync("set_click_through", [](const Args& args, CommandContext& ctx) -> CallResult {
    if (auto done = set_click_through(ctx.app, args.boolean("enabled")); !done) return done.error();
    return Reply{};
  });
}

}  // namespace mavo
