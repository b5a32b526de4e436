// plugin:global-shortcut: the pages register their own shortcuts and hear the
// presses on a channel.
#include <map>

#include "core/text.h"
#include "plugins/accelerator.h"
#include "plugins/args.h"
#include "plugins/plugins.h"
#include "shell/page_restart.h"

namespace mavo {
namespace {

struct Registered {
  std::string accelerator;  // as the page wrote it, echoed back with each press
};

}  // namespace

void register_shortcut_plugin(App& app, std::shared_ptr<platform::Shortcuts> shortcuts) {
  // Main thread only, like every sync operation.
  auto registered = std::make_shared<std::map<platform::KeyCombo, Registered>>();
  auto& p = app.plugins();

  p.add("global-shortcut", "register", [&app, shortcuts, registered](const json& args, CommandContext& ctx) -> CallResult {
    auto text = text_arg(args, "shortcut");
    if (!text) return text.error();
    auto channel = channel_arg(args, "handler");
    if (!channel) return channel.error();
    auto combo = parse_accelerator(*text);
    if (!combo) return combo.error();
    if (registered->count(*combo)) return fail("The shortcut " + shorten(*text, kQuotedNameBytes) + " is already registered.", 409);
    auto target = std::make_shared<Channel>(app, ctx.window, *channel);
    auto grabbed = shortcuts->grab(*combo, [&app, target, accelerator = *text] {
      // Her page may be the one waiting to come back; the press asks for her.
      try_pages_now(app);
      target->send({{"shortcut", accelerator}, {"state", "Pressed"}});
    });
    if (!grabbed) return grabbed.error();
    (*registered)[*combo] = Registered{*text};
    return Reply{};
  });
  // Whether a shortcut could be registered, registering nothing: its text
  // names keys, and they are free or already Mavo's. heldBy is the text Mavo
  // registered them under, so a page can tell a shortcut it has from one
  // another of its shortcuts holds.
  p.add("global-shortcut", "check", [shortcuts, registered](const json& args, CommandContext&) -> CallResult {
    auto text = text_arg(args, "shortcut");
    if (!text) return text.error();
    auto combo = parse_accelerator(*text);
    if (!combo) return combo.error();
    if (auto held = registered->find(*combo); held != registered->end()) return Reply{json{{"heldBy", held->second.accelerator}}};
    auto grabbed = shortcuts->grab(*combo, [] {});
    if (!grabbed) return grabbed.error();
    shortcuts->ungrab(*combo);
    return Reply{json{{"heldBy", nullptr}}};
  });
  p.add("global-shortcut", "is_registered", [registered](const json& args, CommandContext&) -> CallResult {
    auto text = text_arg(args, "shortcut");
    if (!text) return text.error();
    auto combo = parse_accelerator(*text);
    return Reply{combo.ok() && registered->count(*combo) > 0};
  });
  p.add("global-shortcut", "unregister", [shortcuts, registered](const json& args, CommandContext&) -> CallResult {
    auto text = text_arg(args, "shortcut");
    if (!text) return text.error();
    auto combo = parse_accelerator(*text);
    if (!combo) return combo.error();
    if (registered->erase(*combo)) shortcuts->ungrab(*combo);
    return Reply{};
  });
  p.add("global-shortcut", "unregister_all", [shortcuts, registered](const json&, CommandContext&) -> CallResult {
    for (const auto& [combo, r] : *registered) shortcuts->ungrab(combo);
    registered->clear();
    return Reply{};
  });
}

}  // namespace mavo
