// plugin:notification: a desktop has no per-app permission to ask for, so the
// permission calls always answer granted.
#include "plugins/args.h"
#include "plugins/plugins.h"

namespace mavo {

void register_notification_plugin(App& app, std::shared_ptr<platform::Notifier> notifier) {
  auto& p = app.plugins();
  p.add("notification", "is_permission_granted", [](const json&, CommandContext&) -> CallResult { return Reply{true}; });
  p.add("notification", "request_permission",
        [](const json&, CommandContext&) -> CallResult { return Reply{"granted"}; });
  // Off the main thread: the service is asked over the session bus and may be slow.
  p.add_async("notification", "notify", [notifier](json args, CommandContext, Respond respond) {
    auto title = text_arg(args, "title");
    if (!title) return respond(title.error());
    const json* body = arg(args, "body");
    std::string text = body && body->is_string() ? body->get<std::string>() : "";
    auto shown = notifier->notify(*title, text);
    respond(shown ? CallResult(Reply{}) : CallResult(shown.error()));
  });
}

}  // namespace mavo
