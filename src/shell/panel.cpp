#include "shell/panel.h"

#include <memory>
#include <utility>

#include "core/text.h"
#include "shell/events.h"
#include "shell/page_restart.h"

namespace mavo {
namespace {

// The panel's routes are a word or two ("chat?capture=1"); one a page sends
// goes to the panel's page as an event, held until it has loaded.
constexpr std::size_t kMaxRoute = 200;

// Whether the panel's page can take a route now. Until its load has finished
// (held back behind her first frame, still loading, or reloading after its web
// process ended) a route sent to it may reach no page; the last one asked for
// is kept and sent again once it has loaded. Main thread.
struct PanelPage {
  bool loaded = false;
  std::optional<std::string> route;
};

PanelPage& panel_page(App& app) {
  auto page = app.states().get<PanelPage>();
  if (!page) {
    page = std::make_shared<PanelPage>();
    app.states().manage(page);
  }
  return *page;
}

}  // namespace

void open_panel(App& app, const std::optional<std::string>& route) {
  auto* panel = app.desktop().window("panel");
  if (!panel) return;
  panel->unminimize();
  panel->show();
  panel->focus();
  if (!route) return;
  app.emit(events::kNavigate, *route, std::string("panel"));
  if (auto& page = panel_page(app); !page.loaded) page.route = route;
}

void panel_page_loaded(App& app) {
  auto& page = panel_page(app);
  page.loaded = true;
  // The bridge keeps it until the page's router listens.
  if (auto route = std::exchange(page.route, std::nullopt)) app.emit(events::kNavigate, *route, std::string("panel"));
}

void panel_page_ended(App& app) { panel_page(app).loaded = false; }

void on_second_instance(App& app) {
  try_pages_now(app);
  open_panel(app, std::nullopt);
}

void register_panel_commands(App& app, const platform::Services&) {
  app.dispatcher().set_sync("open_panel", [](const Args& args, CommandContext& ctx) -> CallResult {
    const auto route = args.opt_text("route");
    if (route && characters(*route) > kMaxRoute)
      return fail("A panel route may be at most " + std::to_string(kMaxRoute) + " characters long.", 400);
    open_panel(ctx.app, route);
    return Reply{};
  });
}

}  // namespace mavo
