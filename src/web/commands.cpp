#include "web/commands.h"

#include "shell/guarded.h"
#include "web/fetch.h"
#include "web/web_state.h"

namespace mavo {
namespace {

// A fetch waits on the network for up to a minute: long work. Research reads
// a few pages at once; more wait for one of them.
constexpr LongKind kFetchWork{"web_fetch", 4, 16};
const char* const kFetchesBusy = "Mavo is already reading many pages; try again in a moment.";

}  // namespace

void register_web_commands(App& app, const platform::Services& services) {
  auto state = app.states().require<WebState>();
  state->resolver = services.resolver;
  auto& d = app.dispatcher();
  d.set_async("web_fetch", [&app, state](Args args, CommandContext, Respond respond) {
    // Registered before it waits for a thread, so a cancel meanwhile stops it.
    const std::string id = args.text("id");
    auto token = state->running.add(id);
    bool taken = false;
    try {
      taken = app.runtime().spawn_long(kFetchWork, [state, id, token, url = args.text("url"), respond] {
        respond(guarded("web_fetch", [&]() -> CallResult {
          auto page = web::web_fetch(*state, id, url, {}, token);
          if (!page) return page.error();
          return Reply(web::to_json(page.value()));
        }));
      });
    } catch (...) {
      state->running.remove(id, token);
      throw;
    }
    if (taken) return;
    state->running.remove(id, token);
    respond(fail(kFetchesBusy, 503));
  });
  d.set_sync("web_fetch_cancel", [state](const Args& args, CommandContext&) -> CallResult {
    state->running.cancel(args.text("id"));
    return Reply(json());
  });
  auto opener = services.opener;
  d.set_sync("open_web", [opener](const Args& args, CommandContext&) -> CallResult {
    auto url = web::openable_web_url(args.text("url"));
    if (!url) return url.error();
    // The platform opener hands the address to the default browser as one
    // argument; no shell ever sees it.
    if (auto opened = opener->open_uri(url.value()); !opened) return opened.error();
    return Reply(json());
  });
}

}  // namespace mavo
