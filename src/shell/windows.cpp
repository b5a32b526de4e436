#include "shell/windows.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <utility>

#include "core/run_state.h"
#include "plugins/sql.h"
#include "shell/events.h"
#include "shell/page_restart.h"
#include "shell/panel.h"
#include "shell/restart_notice.h"
#include "shell/startup_trace.h"
#include "shell/tray.h"

namespace mavo {
namespace {
constexpr const char* kCompanion = "companion";

std::int64_t monotonic_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

void install_window_handlers(App& app, std::optional<WindowsNote> after_crash, RunState& run) {
  // Where the pointer last carried the companion: her page stores it a moment
  // later, which a crash can cut short.
  auto drag = std::make_shared<std::optional<CompanionDrag>>();
  app.desktop().set_close_handler([](platform::WebWindow& window) { window.hide(); });
  app.desktop().set_visibility_handler([&app, &run, drag](platform::WebWindow& window, bool mapped) {
    run.note(note_windows(app.desktop(), *drag));
    // A window on screen (hers, or the panel's setup guide on a first run) is
    // a start that worked: her page's load may take half a minute more on a
    // busy machine.
    if (mapped) run.came_up();
    if (window.label() == "panel") app.emit(events::kPanelVisibility, mapped, std::string(kCompanion));
    if (window.label() != kCompanion) return;
    if (mapped) startup_trace("companion mapped");
    // Both pages hear it: hers pauses drawing, the panel's sidebar says "Show" or "Hide".
    app.emit(events::kCompanionVisibility, mapped);
  });
  // The companion's moves are kept in the settings by its page; her walks are not hers to keep.
  app.desktop().set_placement_handler([&app, &run, drag](platform::WebWindow& window) {
    if (window.label() == kCompanion) {
      if (!window.being_dragged()) return;
      *drag = CompanionDrag{window.outer_position(), monotonic_ms()};
    }
    run.note(note_windows(app.desktop(), *drag));
  });
  auto restarts = make_page_restarts(app);
  app.states().manage(restarts);
  show_restart_waits(app, restarts);
  if (after_crash) {
    restarts->tell_when_loaded(kCompanion);
    restarts->tell_when_loaded("panel");
  }
  app.desktop().set_crash_handler([&app, restarts](platform::WebWindow& window, const std::string& reason) {
    if (auto sql = app.states().get<SqlState>()) sql->forget_window(window.label());
    if (window.label() == "panel") panel_page_ended(app);
    restarts->ended(window, reason);
  });
  app.desktop().set_load_handler([&app, &run, restarts, after_crash](platform::WebWindow& window) mutable {
    restarts->loaded(window);
    if (window.label() == "panel") panel_page_loaded(app);
    if (window.label() == kCompanion) {
      run.came_up();
      if (after_crash) reopen_noted_panel(app.desktop(), *std::exchange(after_crash, std::nullopt));
    }
    // A reloaded page starts from the bridge it was made with; the tray host may have come or gone since.
    if (auto tray = app.states().get<TrayState>()) app.emit(events::kTrayIcon, tray->icon_shown(), window.label());
  });
}

}  // namespace mavo
