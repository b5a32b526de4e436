#include "net/commands.h"

#include <functional>

#include "core/log.h"
#include "net/gateway.h"
#include "net/net_state.h"
#include "net/vault.h"
#include "net/vault_calls.h"
#include "shell/guarded.h"

namespace mavo {
namespace {

Reply nothing() { return Reply(json()); }

// A stream may last for minutes, so it runs on one of the gateway's stream
// workers instead of holding one of the runtime's tasks.
void run_on_worker(std::shared_ptr<NetState> state, std::shared_ptr<Channel> channel, net::StoredKey key,
                   net::HttpRequest request, Respond respond) {
  auto& workers = state->streams;
  workers.run([state, channel, key = std::move(key), request = std::move(request), respond = std::move(respond)](CURLM* multi) {
    const net::EventSink sink = [&channel](const json& event) { channel->send(event); };
    try {
      net::run_stream(*state, key, request, sink, multi);
      respond(nothing());
    } catch (const std::exception& e) {
      log_error("http_stream", e.what());
      sink(net::error_event("unreachable", kInternalError));
      respond(fail(kInternalError));
    }
  });
}

// A keyed stream reads its key on the vault's threads first, so a keyring
// that never answers holds those few threads, never a stream worker a call.
void start_stream(std::shared_ptr<NetState> state, std::shared_ptr<net::VaultCalls> vault,
                  std::shared_ptr<Channel> channel, net::HttpRequest request, Respond respond) {
  if (!net::needs_key(request))
    return run_on_worker(state, channel, net::StoredKey(std::nullopt), std::move(request), std::move(respond));
  const net::EventSink sink = [&channel](const json& event) { channel->send(event); };
  if (!net::check_request(request, sink)) return respond(nothing());
  const std::string provider = request.provider;
  vault->read_key(provider, [state, channel, request = std::move(request), respond](net::StoredKey key) {
    if (!key) {  // refused without sending (a busy or locked keyring): no worker needed
      channel->send(net::error_event("auth", key.error().message));
      return respond(nothing());
    }
    try {
      run_on_worker(state, channel, std::move(key), request, respond);
    } catch (const std::exception& e) {  // no worker could be started
      log_error("http_stream", e.what());
      channel->send(net::error_event("unreachable", kInternalError));
      respond(fail(kInternalError));
    }
  });
}

template <class T>
CallResult status_reply(const Result<T>& r, json value = json()) {
  if (!r) return r.error();
  return Reply(std::move(value));
}

}  // namespace

void register_net_commands(App& app, const platform::Services& services) {
  auto state = app.states().require<NetState>();
  auto store = services.credentials;
  auto& d = app.dispatcher();
  d.set_sync("http_cancel", [state](const Args& args, CommandContext&) -> CallResult {
    state->requests.cancel(args.text("id"));
    return nothing();
  });
  // The keyring may answer slowly or wait for the user to unlock it, so the
  // vault never runs on the main loop, nor on the runtime's pooled threads.
  auto vault = std::make_shared<net::VaultCalls>(app.runtime(), store);
  d.set_async("http_stream", [state, vault](Args args, CommandContext, Respond respond) {
    auto request = net::http_request_from_json(args.values.at("req"));
    start_stream(state, vault, args.channels.at("onEvent"), std::move(request), std::move(respond));
  });
  d.set_async("secret_set", [vault](Args args, CommandContext, Respond respond) {
    const std::string provider = args.text("provider");
    auto body = [args = std::move(args)](platform::CredentialStore& store) -> CallResult {
      return status_reply(net::secret_set(store, args.text("provider"), args.text("key"), args.opt_text("baseUrl")));
    };
    vault->write(provider, net::VaultWrite::Save, std::move(body), std::move(respond));
  });
  d.set_async("secret_status", [vault](Args args, CommandContext, Respond respond) {
    vault->status(args.text("provider"), std::move(respond));
  });
  d.set_async("secret_delete", [vault](Args args, CommandContext, Respond respond) {
    const std::string provider = args.text("provider");
    auto body = [args = std::move(args)](platform::CredentialStore& store) -> CallResult {
      return status_reply(net::secret_delete(store, args.text("provider")));
    };
    vault->write(provider, net::VaultWrite::Remove, std::move(body), std::move(respond));
  });
}

}  // namespace mavo
