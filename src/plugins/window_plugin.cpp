// plugin:window: what the pages do to their windows. Positions and the cursor
// are physical pixels, set_size takes logical pixels.
#include "plugins/args.h"
#include "plugins/plugins.h"

namespace mavo {
namespace {

constexpr const char* kMoved = "plugin:window://moved";

// The window a call names, or the caller's own.
platform::WebWindow* target_window(App& app, const json& args, const CommandContext& ctx) {
  // A label that is absent or not a string falls back to the calling window instead of failing.
  // The result may be null, so each caller checks it before use.
  const json* label = arg(args, "label");
  return app.desktop().window(label && label->is_string() ? label->get<std::string>() : ctx.window);
}

using WindowOp = std::function<CallResult(platform::WebWindow&, const json& args)>;

// A call naming a window that does not exist does nothing.
void add(App& app, const char* name, WindowOp op) {
  // The handler outlives this call, so it owns op but keeps only a reference to app, which must
  // therefore outlive the registry's use of it.
  app.plugins().add("window", name, [&app, op = std::move(op)](const json& args, CommandContext& ctx) -> CallResult {
    auto* w = target_window(app, args, ctx);
    // The same empty reply that done() gives, so a page cannot tell a missing window from a
    // finished call.
    if (!w) return Reply{};
    return op(*w, args);
  });
}

// Lets the one-line operations below end in a comma expression: the window call returns nothing
// useful, and this supplies the CallResult.
CallResult done() { return Reply{}; }

// Rounds to the nearest whole pixel, halves away from zero, because a bare cast would cut toward
// zero: 2.5 becomes 3.0 and then 3, -2.5 becomes -3.0 and then -3, while 2.4 becomes 2.9 and then
// 2.
Result<int> pixels(const json& args, const char* key) {
  auto n = number_arg(args, key);
  if (!n) return n.error();
  return static_cast<int>(*n < 0 ? *n - 0.5 : *n + 0.5);
}

json point(platform::Point p) { return {{"x", p.x}, {"y", p.y}}; }
json size(platform::Size s) { return {{"width", s.width}, {"height", s.height}}; }

}  // namespace

void register_window_plugin(App& app) {
  add(app, "show", [](platform::WebWindow& w, const json&) { return w.show(), done(); });
  add(app, "hide", [](platform::WebWindow& w, const json&) { return w.hide(), done(); });
  add(app, "set_focus", [](platform::WebWindow& w, const json&) { return w.focus(), done(); });
  add(app, "return_focus", [](platform::WebWindow& w, const json&) { return w.return_focus(), done(); });
  add(app, "unminimize", [](platform::WebWindow& w, const json&) { return w.unminimize(), done(); });
  add(app, "start_dragging", [](platform::WebWindow& w, const json& args) -> CallResult {
    // Where the press was, so the window keeps that grip on the pointer.
    std::optional<platform::Point> grip;
    // Either coordinate brings both into play. If one cannot be read, its error is returned before
    // the drag starts; with neither given, grip stays empty and the drag starts without one.
    if (arg(args, "x") || arg(args, "y")) {
      auto x = pixels(args, "x");
      if (!x) return x.error();
      auto y = pixels(args, "y");
      if (!y) return y.error();
      grip = platform::Point{*x, *y};
    }
    w.start_dragging(grip);
    return done();
  });
  add(app, "set_always_on_top", [](platform::WebWindow& w, const json& args) -> CallResult {
    auto on = bool_arg(args, "value");
    if (!on) return on.error();
    w.set_always_on_top(*on);
    return done();
  });
  add(app, "set_size", [](platform::WebWindow& w, const json& args) -> CallResult {
    auto width = pixels(args, "width");
    if (!width) return width.error();
    auto height = pixels(args, "height");
    if (!height) return height.error();
    // Tested after rounding, so a width of 0.4 has become 0 and is refused, while 0.5 has become 1
    // and passes.
    if (*width <= 0 || *height <= 0) return fail("A window needs a width and a height above zero.", 400);
    w.set_size({*width, *height});
    return done();
  });
  add(app, "set_position", [](platform::WebWindow& w, const json& args) -> CallResult {
    auto x = pixels(args, "x");
    if (!x) return x.error();
    auto y = pixels(args, "y");
    if (!y) return y.error();
    // Negative values pass, unlike in set_size: a monitor left of or above the primary one has
    // negative coordinates.
    w.set_position({*x, *y});
    return done();
  });
  add(app, "outer_position", [](platform::WebWindow& w, const json&) -> CallResult { return Reply{point(w.outer_position())}; });
  add(app, "outer_size", [](platform::WebWindow& w, const json&) -> CallResult { return Reply{size(w.outer_size())}; });
  add(app, "scale_factor", [](platform::WebWindow& w, const json&) -> CallResult { return Reply{w.scale_factor()}; });
  add(app, "is_visible", [](platform::WebWindow& w, const json&) -> CallResult { return Reply{w.visible()}; });
  add(app, "current_monitor", [](platform::WebWindow& w, const json&) -> CallResult {
    auto m = w.current_monitor();
    // No monitor gives an empty reply, not an error, so the page has to expect a result without
    // these fields.
    if (!m) return Reply{};
    const auto& a = m->work_area;
    return Reply{json{{"position", point(m->position)},
                      {"size", size(m->size)},
                      {"workArea", {{"x", a.x}, {"y", a.y}, {"width", a.width}, {"height", a.height}}},
                      {"scaleFactor", m->scale}}};
  });
  // The pointer is not a window's, but a window's screen is where it is read.
  app.plugins().add("window", "cursor_position", [&app](const json& args, CommandContext& ctx) -> CallResult {
    // Registered without the add helper, which would answer an unknown window with an empty reply.
    // Here the first window stands in for it, and the call fails only when there are no windows.
    auto* w = target_window(app, args, ctx);
    if (!w) w = app.desktop().windows().empty() ? nullptr : app.desktop().windows().front();
    if (!w) return fail("There is no window to read the pointer from.");
    return Reply{point(w->cursor_position())};
  });

  // Windows are made after the plugins; the first turn of the main loop sees them all.
  app.desktop().post_to_main([&app] {
    // Windows made after this turn get no handler from this loop. The handler keeps a copy of the
    // label, so it need not touch w when it runs.
    for (auto* w : app.desktop().windows())
      w->set_move_handler([&app, label = w->label()](platform::Point p) {
        // Sent without a target, so every window hears of the move and the label tells which one
        // moved.
        app.emit(kMoved, {{"label", label}, {"x", p.x}, {"y", p.y}});
      });
  });
}

}  // namespace mavo
