/*
 * Keeps the companion window's shape, visibility and click-through in step with the desktop.
 * Changing click-through and reshaping take one path: gather facts from the desktop, the window
 * and the stored CompanionShape, plan a shape from them, give it to the window and record what was
 * applied. A compositing change runs that path again with the stored click-through choice, so the
 * choice survives it. The shared state has no lock, hence the main thread rule for all of this.
 */
#include "shell/companion.h"

#include "core/log.h"
#include "shell/events.h"
#include "shell/tray.h"
#include "shell/window_shape.h"

namespace mavo {
namespace {

ShapeFacts facts_for(App& app, const platform::WebWindow& window, const CompanionShape& state) {
  return {app.desktop().composited(), state.click_through, window.shape_support()};
}

// Gives the window the shape the facts call for, unless it has it already.
Result<void> apply_shape(platform::WebWindow& window, const ShapeFacts& facts, CompanionShape& state) {
  auto shape = plan_window_shape(facts);
  if (!shape) return shape.error();
  // applied is empty until the first success, so the first plan does reach the window. A refused
  // shape is not recorded, and the next call tries it again.
  if (state.applied == shape.value()) return {};
  if (auto set = window.set_shape(shape.value()); !set) return set;
  state.applied = std::move(shape.value());
  return {};
}

std::shared_ptr<CompanionShape> shape_state(App& app) { return app.states().require<CompanionShape>(); }

}  // namespace

Result<void> set_click_through(App& app, bool enabled) {
  auto* companion = app.desktop().window("companion");
  if (!companion) return fail(kCompanionMissing);
  auto state = shape_state(app);
  // Works on a copy: if the window refuses the shape, the stored choice, the tray and the pages
  // all stay as they were.
  CompanionShape next = *state;
  next.click_through = enabled;
  if (auto applied = apply_shape(*companion, facts_for(app, *companion, next), next); !applied) return applied;
  *state = std::move(next);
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

void shape_companion(App& app) {
  auto* companion = app.desktop().window("companion");
  if (!companion) return;
  auto state = shape_state(app);
  if (auto applied = apply_shape(*companion, facts_for(app, *companion, *state), *state); !applied)
    log_error("shape_companion", applied.error().message);
}

void register_companion_commands(App& app, const platform::Services&) {
  // A compositing manager started or stopped: the window is reshaped for it.
  app.desktop().set_compositing_handler([&app](bool) { shape_companion(app); });
  app.desktop().set_work_area_handler([&app] { app.emit(events::kWorkArea, nullptr, std::string("companion")); });
  app.dispatcher().set_sync("set_click_through", [](const Args& args, CommandContext& ctx) -> CallResult {
    if (auto done = set_click_through(ctx.app, args.boolean("enabled")); !done) return done.error();
    return Reply{};
  });
}

}  // namespace mavo
