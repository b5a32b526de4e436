#include "awareness/commands.h"

#include "awareness/awareness_state.h"
#include "shell/events.h"

namespace mavo {

void register_awareness_commands(App& app, const platform::Services& services) {
  auto state = std::make_shared<awareness::AwarenessState>(
      services.foreground, [&app](const awareness::ForegroundApp& record) { app.emit(events::kForeground, to_json(record)); });
  app.states().manage(state);
  app.workers().add("foreground watcher", [state] { state->stop(); });
  app.dispatcher().set_sync("awareness_set", [state](const Args& args, CommandContext&) -> CallResult {
    auto excluded = args.values.at("excludedExes").get<std::vector<std::string>>();
    auto record = state->set(args.boolean("enabled"), args.boolean("includeTitles"), excluded);
    if (!record) return record.error();
    return Reply(record.value() ? to_json(*record.value()) : json());
  });
}

}  // namespace mavo
