#include "shell/windows.h"

#include "shell/events.h"
#include "shell/startup_trace.h"

namespace mavo {

void install_window_handlers(App& app) {
  app.desktop().set_close_handler([](platform::WebWindow& window) { window.hide(); });
  app.desktop().set_visibility_handler([&app](platform::WebWindow& window, bool mapped) {
    if (window.label() != "companion") return;
    if (mapped) startup_trace("companion mapped");
    app.emit(events::kCompanionVisibility, mapped, std::string("companion"));
  });
}

}  // namespace mavo
