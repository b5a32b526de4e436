#include "shell/windows.h"

#include "shell/events.h"
#include "shell/page_restart.h"

namespace mavo {

void install_window_handlers(App& app) {
  app.desktop().set_close_handler([](platform::WebWindow& window) { window.hide(); });
  app.desktop().set_visibility_handler([&app](platform::WebWindow& window, bool mapped) {
    if (window.label() == "companion") app.emit(events::kCompanionVisibility, mapped, std::string("companion"));
  });
  auto restarts = make_page_restarts(app);
  app.desktop().set_crash_handler(
      [restarts](platform::WebWindow& window, const std::string& reason) { restarts->ended(window, reason); });
  app.desktop().set_load_handler([restarts](platform::WebWindow& window) { restarts->loaded(window); });
}

}  // namespace mavo
