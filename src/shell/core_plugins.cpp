/*
 * Gives pages the application's identity, a way to send events to other pages, and process exit.
 * Each operation is a handler registered under a plugin and operation name; it checks its JSON
 * arguments first and acts only once they pass, returning the error otherwise. The handlers hold
 * the app and its config by reference, so both must outlive the plugin table.
 */
#include "shell/core_plugins.h"

#include "core/run_state.h"
#include "plugins/args.h"

namespace mavo {
namespace {

// A whole number an exit status can carry (the system keeps its low 8 bits,
// so 256 would end as 0); nothing else ends the program.
Result<int> exit_code_arg(const json& args) {
  const json* v = args.is_object() && args.contains("code") ? &args["code"] : nullptr;
  // JSON integers are stored signed or unsigned, so both kinds are tested. 255 passes; -1, 256 and
  // 3.0, which is a float, are refused.
  const bool in_range = v && ((v->is_number_unsigned() && v->get<std::uint64_t>() <= 255) ||
                              (v->is_number_integer() && v->get<std::int64_t>() >= 0 && v->get<std::int64_t>() <= 255));
  if (!in_range) return fail("The call needs a whole number from 0 to 255 for code.", 400);
  return static_cast<int>(v->get<std::int64_t>());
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
    // An event sent without a payload goes out with null.
    app.emit(*event, args.value("payload", json()));
    return Reply{};
  });
  p.add("event", "emit_to", [&app](const json& args, CommandContext&) -> CallResult {
    auto event = text_arg(args, "event");
    if (!event) return event.error();
    // Both names are checked before anything is sent.
    auto target = text_arg(args, "target");
    if (!target) return target.error();
    app.emit(*event, args.value("payload", json()), *target);
    return Reply{};
  });
  // There is nothing to set up in the host, so these answer with an empty success.
  p.add("event", "listen", [](const json&, CommandContext&) -> CallResult { return Reply{}; });
  p.add("event", "unlisten", [](const json&, CommandContext&) -> CallResult { return Reply{}; });

  p.add("process", "exit", [&app](const json& args, CommandContext&) -> CallResult {
    auto code = exit_code_arg(args);
    if (!code) return code.error();
    // The run state is told of the quit before the desktop is asked to exit, since nothing after
    // exit can be counted on to run.
    run_state().quitting();
    app.desktop().exit(*code);
    return Reply{};
  });
}

}  // namespace mavo
