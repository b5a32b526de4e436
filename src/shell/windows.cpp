#include "shell/windows.h"

#include "shell/events.h"
#include "shell/page_restart.h"
#include "shell/startup_trace.h"
#include "shell/tray.h"

namespace mavo {

void install_window_handlers(App& app) {
  app.desktop().set_close_handler([](platform::WebWindow& window) { window.hide(); });
  app.desktop().set_visibility_handler([&app](platform::WebWindow& window, bool mapped) {
    if (window.label() != "companion") return;
    if (mapped) startup_trace("companion mapped");
    app.emit(events::kCompanionVisibility, mapped, std::string("companion"));
  });
  auto restarts = make_page_restarts(app);
  app.desktop().set_crash_handler(
      [restarts](platform::WebWindow& window, const std::string& reason) { restarts->ended(window, reason); });
  app.desktop().set_load_handler([&app, restarts](platform::WebWindow& window) {
    restarts->loaded(window);
    // A reloaded page starts from the bridge it was made with; the tray host may have come or gone since.
    if (auto tray = app.states().get<TrayState>()) app.emit(events::kTrayIcon, tray->icon_shown(), window.label());
  });
}

}  // namespace mavo
