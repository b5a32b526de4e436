/*
 * Turns a page's request into checked HTTP hops, adds the stored key where one is due, and reports
 * refusals as error events to the sink. run_stream prepares the request, registers a cancel token
 * under its id and lets follow() drive GatewayHops, which builds each hop from the state the last
 * redirect left. GatewayHops holds the request, the prepared data and the sink by reference, so
 * all three must outlive the transfer.
 */
#include "net/gateway.h"

#include "net/follow.h"
#include "net/policy.h"
#include "net/test_peers.h"
#include "net/vault.h"

namespace mavo::net {
namespace {

// Hops count from 0, so 0 to 5 may be sent: five redirects are followed, and the sixth is refused
// as hop 6.
constexpr int kMaxRedirects = 5;

struct Prepared {
  EndpointUrl url;
  Headers headers;
  std::string key_header;  // empty: no key goes with this request
};

// Caller headers without the forbidden ones; false when one is not legal HTTP.
bool caller_headers(const Headers& in, Headers& out) {
  for (const auto& [name, value] : in) {
    // Dropped before the validity test, so a forbidden header with a malformed value does not
    // refuse the request.
    if (is_forbidden_header(ascii_lower(name))) continue;
    if (!is_valid_header_name(name) || !is_valid_header_value(value)) return false;
    out.emplace_back(name, value);
  }
  return true;
}

// The key header for the request from what the vault holds, or the auth error's message.
Result<std::string> key_header(const StoredKey& stored, const HttpRequest& req, const EndpointUrl& url) {
  // An empty result is a success that means "send without a key"; an error means "do not send".
  auto scheme = auth_header_for(req.provider);
  if (!req.auth || !scheme) return std::string();
  if (!stored) return stored.error();
  // The vault was read but holds nothing for this provider, unlike the failed read above.
  if (!stored.value()) {
    if (req.provider == "openai-compatible") return std::string();
    return fail("No API key saved for this provider.");
  }
  const StoredCredential& record = *stored.value();
  // A key is bound to the host it was saved with, so pointing the provider at another host gives
  // an error instead of sending the key there.
  if (record.host != url.host)
    return fail("The saved key is for " + record.host + " and won't be sent to " + url.host + ". Re-save it for this endpoint.");
  return std::string(scheme->header) + ": " + scheme->prefix + record.key;
}

// The checks that need no key; emits the refusal itself.
std::optional<Prepared> check(const HttpRequest& req, const EventSink& sink) {
  auto url = validate_endpoint_url(req.url);
  // The comma operator sends the event first, then yields the empty result.
  if (!url) return sink(error_event("bad_request", url.error().message)), std::nullopt;
  if (req.method != "GET" && req.method != "POST" && req.method != "DELETE")
    return sink(error_event("bad_request", "Unsupported method")), std::nullopt;
  Prepared p{std::move(url.value()), {}, {}};
  if (!caller_headers(req.headers, p.headers))
    return sink(error_event("bad_request", "A request header has an invalid name or value.")), std::nullopt;
  return p;
}

// Everything checked before the request may be sent; emits the refusal itself.
std::optional<Prepared> prepare(const StoredKey& stored, const HttpRequest& req, const EventSink& sink) {
  auto p = check(req, sink);
  if (!p) return std::nullopt;
  auto key = key_header(stored, req, p->url);
  if (!key) return sink(error_event("auth", key.error().message)), std::nullopt;
  p->key_header = std::move(key.value());
  return p;
}

// The gateway's rules on every hop: each target meets the endpoint policy
// again, and the key stays behind once a hop leaves the origin it was checked
// for.
class GatewayHops final : public HopPolicy {
 public:
  GatewayHops(NetState& state, const HttpRequest& req, const Prepared& p, const EventSink& sink)
      : m_req(req), m_prepared(p), m_sink(sink), m_peers(state.peers), m_current(p.url), m_method(req.method),
        m_with_body(req.body.has_value()), m_with_key(!p.key_header.empty()) {
    const auto timeout = std::chrono::milliseconds(clamp_timeout_ms(req.timeout_ms));
    // The deadline is fixed once here, so all hops share one timeout: with 60 s, a redirect after
    // 50 s leaves 10 s for the rest.
    m_limits = HopLimits{Clock::now() + timeout, std::chrono::milliseconds(state.stall_limit_ms.load()), {req.url, p.url.url}};
  }

  std::optional<HopRequest> request(const std::string&, int hop) override {
    if (hop > kMaxRedirects) return m_sink(error_event("unreachable", "The server redirected too many times.")), std::nullopt;
    HopRequest r;
    r.url = m_current.url;
    r.method = m_method;
    // Headers and body are passed as pointers into the prepared data and the caller's request, not
    // copied.
    r.headers = &m_prepared.headers;
    r.body = m_with_body ? &*m_req.body : nullptr;
    r.key_header = m_with_key ? m_prepared.key_header : "";
    r.direct = is_localhost(m_current.host);
    m_peers.route(r, m_current.host);
    return r;
  }

  std::optional<std::string> redirect(const std::string&, const HopOutcome& out) override {
    // A location that cannot be resolved becomes "" and goes through the same validation as any
    // other target.
    auto target = resolve_url(m_current.url, out.location);
    auto next = validate_endpoint_url(target.value_or(""));
    if (!next) return m_sink(error_event("bad_request", next.error().message)), std::nullopt;
    // Compared with the first URL, not the previous hop, and never set back to true: after A to B
    // to A, the last hop to A still goes without the key.
    m_with_key = m_with_key && same_origin(*next, m_prepared.url);
    // As browsers do: 303 always, and 301/302 after a POST, continue as a GET without the body.
    if (out.status == 303 || ((out.status == 301 || out.status == 302) && m_method == "POST")) {
      // Other cases keep method and body: a 307 after a POST posts again, and a 301 after a DELETE
      // stays a DELETE.
      m_method = "GET";
      m_with_body = false;
    }
    // Moved only now, since the origin test above still reads next.
    m_current = std::move(next.value());
    m_limits.urls.push_back(m_current.url);
    return m_current.url;
  }

  const HopLimits& limits() override { return m_limits; }

 private:
  const HttpRequest& m_req;
  const Prepared& m_prepared;
  const EventSink& m_sink;
  const TestPeers& m_peers;
  EndpointUrl m_current;
  std::string m_method;
  bool m_with_body, m_with_key;
  HopLimits m_limits;
};

void send(NetState& state, CancelToken& token, const HttpRequest& req, const Prepared& p, const EventSink& sink,
          CURLM* thread_multi) {
  Transfer transfer(*state.client, token, sink, thread_multi);
  GatewayHops hops(state, req, p, sink);
  follow(transfer, p.url.url, hops);
}

}  // namespace

HttpRequest http_request_from_json(const json& req) {
  HttpRequest r;
  r.id = req.at("id").get<std::string>();
  r.provider = req.at("provider").get<std::string>();
  r.url = req.at("url").get<std::string>();
  r.method = req.at("method").get<std::string>();
  if (req.contains("headers") && req["headers"].is_object())
    for (const auto& [name, value] : req["headers"].items()) r.headers.emplace_back(name, value.get<std::string>());
  if (req.contains("body") && req["body"].is_string()) r.body = req["body"].get<std::string>();
  if (req.contains("auth")) r.auth = req["auth"].get<bool>();
  if (req.contains("timeoutMs") && !req["timeoutMs"].is_null()) r.timeout_ms = req["timeoutMs"].get<std::uint64_t>();
  return r;
}

bool needs_key(const HttpRequest& request) { return request.auth && auth_header_for(request.provider).has_value(); }

bool check_request(const HttpRequest& request, const EventSink& sink) { return check(request, sink).has_value(); }

void run_stream(NetState& state, const StoredKey& stored, const HttpRequest& request, const EventSink& sink,
                CURLM* thread_multi) {
  auto prepared = prepare(stored, request, sink);
  if (!prepared) return;
  // The destructor takes the token out of the registry on every way out, exceptions included; id
  // refers to the request's own string.
  struct Registration {
    NetState& state;
    const std::string& id;
    std::shared_ptr<CancelToken> token;
    ~Registration() { state.requests.remove(id, token); }
  } registration{state, request.id, state.requests.add(request.id)};
  send(state, *registration.token, request, *prepared, sink, thread_multi);
}

void run_stream(NetState& state, platform::CredentialStore& store, const HttpRequest& request, const EventSink& sink,
                CURLM* thread_multi) {
  // The empty key is never looked at: key_header returns before reading it when the request needs
  // none.
  if (!needs_key(request)) return run_stream(state, StoredKey(std::nullopt), request, sink, thread_multi);
  if (!check_request(request, sink)) return;
  run_stream(state, read_stored_credential(store, request.provider), request, sink, thread_multi);
}

}  // namespace mavo::net
