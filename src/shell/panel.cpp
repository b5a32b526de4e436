#include "shell/panel.h"

#include "shell/events.h"

namespace mavo {

void open_panel(App& app, const std::optional<std::string>& route) {
  auto* panel = app.desktop().window("panel");
  if (!panel) return;
  panel->unminimize();
  panel->show();
  panel->focus();
  if (route) app.emit(events::kNavigate, *route, std::string("panel"));
}

void on_second_instance(App& app) { open_panel(app, std::nullopt); }

void register_panel_commands(App& app, const platform::Services&) {
  app.dispatcher().set_sync("open_panel", [](const Args& args, CommandContext& ctx) -> CallResult {
    open_panel(ctx.app, args.opt_text("route"));
    return Reply{};
  });
}

}  // namespace mavo
