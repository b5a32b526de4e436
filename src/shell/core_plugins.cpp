#include "shell/core_plugins.h"

namespace mavo {
namespace {

Result<std::string> text_arg(const json& args, const char* key) {
  if (!args.is_object() || !args.contains(key) || !args[key].is_string())
    return fail(std::string("The call needs a text value for ") + key + ".", 400);
  return args[key].get<std::string>();
}

// The window a call names, or the caller's own.
platform::WebWindow* target_window(App& app, const json& args, const CommandContext& ctx) {
  std::string label = args.is_object() && args.contains("label") && args["label"].is_string()
                          ? args["label"].get<std::string>()
                          : ctx.window;
  return app.desktop().window(label);
}

using Op = void (platform::WebWindow::*)();

void window_op(App& app, const char* name, Op op) {
  app.plugins().add("window", name, [&app, op](const json& args, CommandContext& ctx) -> CallResult {
    if (auto* w = target_window(app, args, ctx)) (w->*op)();
    return Reply{};
  });
}

}  // namespace

void register_core_plugins(App& app) {
  auto& p = app.plugins();
  const AppConfig& cfg = app.config();
  p.add("app", "version", [&cfg](const json&, CommandContext&) -> CallResult { return Reply{cfg.version}; });
  p.add("app", "name", [&cfg](const json&, CommandContext&) -> CallResult { return Reply{cfg.product_name}; });
  p.add("app", "identifier", [&cfg](const json&, CommandContext&) -> CallResult { return Reply{cfg.identifier}; });

  // Page-to-page events travel through the host; listening stays in the page.
  p.add("event", "emit", [&app](const json& args, CommandContext&) -> CallResult {
    auto event = text_arg(args, "event");
    if (!event) return event.error();
    app.emit(*event, args.value("payload", json()));
    return Reply{};
  });
  p.add("event", "emit_to", [&app](const json& args, CommandContext&) -> CallResult {
    auto event = text_arg(args, "event");
    if (!event) return event.error();
    auto target = text_arg(args, "target");
    if (!target) return target.error();
    app.emit(*event, args.value("payload", json()), *target);
    return Reply{};
  });
  p.add("event", "listen", [](const json&, CommandContext&) -> CallResult { return Reply{}; });
  p.add("event", "unlisten", [](const json&, CommandContext&) -> CallResult { return Reply{}; });

  window_op(app, "show", &platform::WebWindow::show);
  window_op(app, "hide", &platform::WebWindow::hide);
  window_op(app, "set_focus", &platform::WebWindow::focus);
  window_op(app, "unminimize", &platform::WebWindow::unminimize);
  p.add("window", "is_visible", [&app](const json& args, CommandContext& ctx) -> CallResult {
    auto* w = target_window(app, args, ctx);
    return Reply{w != nullptr && w->visible()};
  });

  p.add("process", "exit", [&app](const json& args, CommandContext&) -> CallResult {
    int code = args.is_object() && args.contains("code") && args["code"].is_number_integer() ? args["code"].get<int>() : 0;
    app.desktop().exit(code);
    return Reply{};
  });
}

}  // namespace mavo
