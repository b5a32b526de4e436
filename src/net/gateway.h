#pragma once
// The streamed HTTP gateway: a page's request checked, keyed from the vault,
// sent and streamed back as start, chunk, end and error events.
#include <cstdint>
#include <optional>
#include <string>

#include "core/json.h"
#include "net/net_state.h"
#include "net/transfer.h"
#include "net/vault.h"
#include "platform/credential_store.h"

namespace mavo::net {

struct HttpRequest {
  std::string id;
  std::string provider;
  std::string url;
  std::string method;
  Headers headers;
  std::optional<std::string> body;
  bool auth = false;
  std::optional<std::uint64_t> timeout_ms;
};

// From the `req` argument the dispatcher has already type-checked.
HttpRequest http_request_from_json(const json& req);

// Whether the request goes with a stored key, which is then read before it
// is sent.
bool needs_key(const HttpRequest& request);
// The checks a request meets before its key is read (so a request refused
// anyway never prompts to unlock the keyring); false when refused, with the
// refusal sent to sink.
bool check_request(const HttpRequest& request, const EventSink& sink);

// Runs the request to its end on the calling thread (it may take minutes);
// every outcome goes to sink, whose failures are the sink's own business.
// stored: what the vault holds for the request's provider, read beforehand
// (looked at only when needs_key). thread_multi: the calling thread's multi
// handle (see Transfer), or null for one of the request's own.
void run_stream(NetState& state, const StoredKey& stored, const HttpRequest& request, const EventSink& sink,
                CURLM* thread_multi = nullptr);
// The same, reading the key from store on the calling thread first.
void run_stream(NetState& state, platform::CredentialStore& store, const HttpRequest& request, const EventSink& sink,
                CURLM* thread_multi = nullptr);

}  // namespace mavo::net
