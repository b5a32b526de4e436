#include "shell/companion.h"

#include "core/log.h"
#include "shell/events.h"
#include "shell/tray.h"
#include "shell/window_shape.h"

namespace mavo {
namespace {

ShapeFacts facts_for(App& app, const platform::WebWindow& window, const CompanionShape& state) {
  return {app.desktop().composited(), state.click_through, window.shape_support(), state.drawn};
}

// Gives the window the shape the facts call for, unless it has it already.
Result<void> apply_shape(platform::WebWindow& window, const ShapeFacts& facts, CompanionShape& state) {
  auto shape = plan_window_shape(facts);
  if (!shape) return shape.error();
  if (state.applied == shape.value()) return {};
  if (auto set = window.set_shape(shape.value()); !set) return set;
  state.applied = std::move(shape.value());
  return {};
}

std::shared_ptr<CompanionShape> shape_state(App& app) { return app.states().require<CompanionShape>(); }

// A compositing manager started or stopped: the window is reshaped for it and
// the page told whether to say what it draws.
void follow_compositing(App& app) {
  auto* companion = app.desktop().window("companion");
  if (!companion) return;
  auto state = shape_state(app);
  const ShapeFacts facts = facts_for(app, *companion, *state);
  if (auto applied = apply_shape(*companion, facts, *state); !applied) log_error("follow_compositing", applied.error().message);
  app.emit(events::kWindowShape, shape_wanted(facts), std::string("companion"));
}

}  // namespace

Result<void> set_click_through(App& app, bool enabled) {
  auto* companion = app.desktop().window("companion");
  if (!companion) return fail("companion window missing");
  auto state = shape_state(app);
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

Result<bool> set_companion_drawn_area(App& app, std::vector<platform::Rect> drawn) {
  auto* companion = app.desktop().window("companion");
  if (!companion) return fail("companion window missing");
  auto state = shape_state(app);
  state->drawn = std::move(drawn);
  const ShapeFacts facts = facts_for(app, *companion, *state);
  if (auto applied = apply_shape(*companion, facts, *state); !applied) return applied.error();
  return shape_wanted(facts);
}

void register_companion_commands(App& app, const platform::Services&) {
  app.desktop().set_compositing_handler([&app](bool) { follow_compositing(app); });
  app.dispatcher().set_sync("set_click_through", [](const Args& args, CommandContext& ctx) -> CallResult {
    if (auto done = set_click_through(ctx.app, args.boolean("enabled")); !done) return done.error();
    return Reply{};
  });
  app.dispatcher().set_sync("companion_shape", [](const Args& args, CommandContext& ctx) -> CallResult {
    // The calling window is the view that made the request, never what the page says.
    if (ctx.window != "companion") return fail("Only the companion window has a shape to report.", 403);
    auto drawn = read_drawn_area(args.values.at("rects"));
    if (!drawn) return drawn.error();
    auto wanted = set_companion_drawn_area(ctx.app, std::move(drawn.value()));
    if (!wanted) return wanted.error();
    return Reply{json{{"wanted", wanted.value()}}};
  });
}

}  // namespace mavo
