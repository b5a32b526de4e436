/*
 * Registers the synchronous awareness_set command, which hands its three arguments to the
 * AwarenessState and replies with the record of the window in front, with null when there is none,
 * or with the error.
 */
#include "awareness/commands.h"

#include "awareness/awareness_state.h"

namespace mavo {

void register_awareness_commands(App& app, const platform::Services&) {
  auto state = app.states().require<awareness::AwarenessState>();
  app.dispatcher().set_sync("awareness_set", [state](const Args& args, CommandContext&) -> CallResult {
    auto excluded = args.values.at("excludedExes").get<std::vector<std::string>>();
    auto record = state->set(args.boolean("enabled"), args.boolean("includeTitles"), excluded);
    if (!record) return record.error();
    return Reply(record.value() ? to_json(*record.value()) : json());
  });
}

}  // namespace mavo
