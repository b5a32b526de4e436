/*
 * Reads one web page on the calling thread and turns the outcome into a page or a refusal.
 * web_fetch validates the address and hands a PageHops object to net::follow: request() prepares
 * an exchange, redirect() moves on to the next address, and result() builds the answer from what
 * was collected. Events arrive through Seen and body bytes through m_raw while a transfer runs.
 * Robots rules are read under the same host checks and kept in the WebState, where later fetches
 * find them.
 */
#include "web/fetch.h"

#include <chrono>

#include "net/follow.h"
#include "net/policy.h"
#include "net/utf8.h"

namespace mavo::web {
namespace {

using net::Clock;

constexpr int kMaxRequests = 6;  // the first and up to five redirects
constexpr const char* kCancelled = "Cancelled";
// Each refusal answers with a status of its own cause: the page's own cancel
// as proxies write it, the site's refusals as the site gave them, and what a
// site did wrong on the way as a bad gateway.
constexpr int kCancelledStatus = 499;
constexpr int kBadGateway = 502;
constexpr int kGatewayTimeout = 504;
constexpr const char* kRobotsRefusal =
    "This site asks automated tools not to read this page (robots.txt). You can open it in your browser instead.";
const net::Headers kAccept{{"accept", "text/html,application/xhtml+xml,text/plain;q=0.8"}};
const net::Headers kNoHeaders;

Error cancelled() { return fail(kCancelled, kCancelledStatus); }

// Expects a lower-case type, as Seen stores it. A missing type counts as a page, and comparing
// prefixes lets parameters such as "; charset=utf-8" follow.
bool is_page_type(std::string_view type) {
  return type.empty() || type.starts_with("text/html") || type.starts_with("application/xhtml") || type.starts_with("text/plain");
}

std::int64_t wall_ms() {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  // A system clock set before 1970 gives a negative count, which becomes 0.
  return ms < 0 ? 0 : ms;
}

// Serves both as the key of the robots cache and as the start of the robots.txt address, so it
// must remain a parsable address without a path.
std::string origin_key(const WebUrl& u) { return u.scheme + "://" + u.host; }

// What one exchange reported through its events.
struct Seen {
  bool started = false, ended = false;
  int status = 0;
  std::string content_type;
  std::optional<json> error;

  // Overwrites the object in place, so a sink made earlier keeps working for the next exchange.
  void reset() { *this = Seen(); }
  // The sink captures this: the object must stay where it is and outlive the sink.
  net::EventSink sink() {
    return [this](const json& e) {
      const std::string type = e.value("type", "");
      if (type == "start") {
        started = true;
        status = e.value("status", 0);
        const json& headers = e.at("headers");
        if (headers.contains("content-type")) content_type = net::ascii_lower(headers["content-type"].get<std::string>());
      } else if (type == "end") {
        ended = true;
      } else if (type == "error") {
        error = e;
      }
    };
  }
  // False until a start event has set the status, so the body sinks take nothing before then.
  bool ok_status() const { return status >= 200 && status <= 299; }
};

class PageHops final : public net::HopPolicy {
 public:
  PageHops(WebState& state, CancelToken& token, HttpClient& client, const ConnectOverride& connect_override)
      : m_state(state), m_token(token), m_client(client), m_override(connect_override) {
    // Requests carry a pointer to this sink, and it captures this, so a PageHops must not be moved
    // or copied while in use.
    m_raw = [this](std::string_view piece) {
      if (!m_seen.ok_status() || !is_page_type(m_seen.content_type)) return false;
      // The body stays below the limit as long as pieces are accepted, so room is above zero then.
      // A piece that fills or exceeds the room is cut to fit and marks the page as truncated.
      const std::size_t room = kPageLimit - m_body.size();
      if (piece.size() < room) {
        m_body.append(piece);
        return true;
      }
      m_body.append(piece.substr(0, room));
      m_truncated = true;
      return false;
    };
  }

  net::EventSink sink() { return m_seen.sink(); }
  void start(WebUrl url) { m_current = std::move(url); }

  std::optional<net::HopRequest> request(const std::string&, int hop) override {
    // With hop counted from 0, hops 0 to 5 are sent and hop 6 is refused.
    if (hop >= kMaxRequests) return refuse(fail("Too many redirects", kBadGateway));
    // Runs for each hop, because a redirect may lead to a site with rules of its own.
    if (auto refusal = robots_refusal(m_current)) return refuse(*refusal);
    auto to = resolve_public_host(m_current, *m_state.resolver, m_state.peers);
    if (!to) return refuse(to.error());
    // The lookup may have taken a while, so a cancel is looked for again before the exchange is
    // prepared.
    if (m_token.cancelled()) return refuse(cancelled());
    // Clears what the previous hop left, so result() sees only the last exchange.
    m_seen.reset();
    m_body.clear();
    m_truncated = false;
    const auto page = m_state.limits.page;
    // The time starts here, after the robots read and the lookup, so neither uses up the page's
    // share, and each hop gets a full one.
    m_limits = net::HopLimits{Clock::now() + page, page, {m_current.url}};
    return hop_request(m_current, *to, kAccept, page, &m_raw);
  }

  std::optional<std::string> redirect(const std::string&, const net::HopOutcome& out) override {
    auto location = redirect_reference(out.location);
    if (!location) return refuse(fail("Redirect without a destination", kBadGateway));
    auto target = resolve_reference(m_current.url, *location);
    if (!target) return refuse(fail("Invalid redirect", kBadGateway));
    // The target passes the same rules as the first address, so a redirect cannot lead to another
    // scheme, port or private literal. Names are resolved and checked in the next request().
    auto next = validate_web_url(*target);
    if (!next) return refuse(next.error());
    // request() ignores the address passed to it and reads m_current, so this has to be set before
    // returning.
    m_current = std::move(next.value());
    return m_current.url;
  }

  const net::HopLimits& limits() override { return m_limits; }

  // The outcome once follow() has returned.
  Result<FetchedPage> result() {
    // The order decides the answer: a cancel outranks whatever failure it caused, and a refusal
    // made here outranks a transfer error.
    if (m_token.cancelled()) return cancelled();
    if (m_failure) return *m_failure;
    if (m_seen.error) {
      const std::string kind = m_seen.error->value("kind", "");
      const std::string message = m_seen.error->value("message", "");
      if (kind == "cancelled") return cancelled();
      // A head or a body that stalls past the limit: the page took too long either way.
      if (kind == "timeout") return fail("The page took too long to respond", kGatewayTimeout);
      if (m_seen.started) return fail("Reading the page failed: " + message, kBadGateway);
      return fail("Couldn't reach the page: " + message, kBadGateway);
    }
    const int status = m_seen.status;
    if (status >= 200 && status <= 299) {
      const std::string& type = m_seen.content_type;
      // The sink took no body for such a type; this gives the reason. The parameters are cut off,
      // so "application/pdf; x=1" is shown as "application/pdf".
      if (!is_page_type(type))
        return fail("That link is a file (" + type.substr(0, type.find(';')) + "), not a web page. Mavo doesn't download files.",
                    415);
      // The size cap counts bytes and may split a character at the end, so the decoding has to
      // tolerate broken UTF-8.
      return FetchedPage{m_current.url, status, type, utf8::decode_lossy(m_body), m_truncated, wall_ms()};
    }
    if (status == 401 || status == 403)
      return fail("The site refused access (it may need you to sign in). Open it in your browser instead.", 403);
    if (status == 404 || status == 410) return fail("That page doesn't exist (404).", 404);
    if (status == 429) return fail("The site is rate-limiting requests; try again later.", 429);
    return fail("The site answered with an error (HTTP " + std::to_string(status) + ").", kBadGateway);
  }

 private:
  // The first refusal is the answer; an address refused by the rules keeps its status.
  std::nullopt_t refuse(Error error) {
    // Returning nullopt_t lets request() and redirect() share this, although their optionals
    // differ.
    if (!m_failure) m_failure = std::move(error);
    return std::nullopt;
  }

  net::HopRequest hop_request(const WebUrl& url, SocketAddress to, const net::Headers& headers,
                              std::chrono::milliseconds total, const net::RawSink* raw) {
    // The override replaces only where the connection goes; the real address has already been
    // checked by now.
    if (m_override) to = m_override(to);
    net::HopRequest r = pinned_get(url, to, m_state.peers);
    // Stored as a pointer, like raw below, so both must live until the transfer ends. The header
    // sets are constants of this file.
    r.headers = &headers;
    r.user_agent = kPageUserAgent;
    r.connect_timeout_ms = static_cast<long>(m_state.limits.connect.count());
    r.total_timeout_ms = static_cast<long>(total.count());
    r.any_3xx_redirects = true;
    r.raw = raw;
    return r;
  }

  // The refusal for the current address, if its site's rules (or a cancel
  // during their read) stop the fetch.
  std::optional<Error> robots_refusal(const WebUrl& url) {
    const std::string key = origin_key(url);
    auto rules = m_state.robots.fresh(key);
    if (!rules) {
      rules = read_robots(key);
      if (m_token.cancelled()) return cancelled();  // an aborted read leaves no entry
      // An empty list from a failed read is stored too, so the site is not asked again until the
      // entry goes stale.
      m_state.robots.store(key, *rules);
    }
    if (robots_forbid(*rules, url.path)) return fail(kRobotsRefusal, 403);
    return std::nullopt;
  }

  // Any failure on the way counts as a site without rules.
  std::vector<RobotsRule> read_robots(const std::string& origin) {
    // Uses a Seen, text and Transfer of its own, so the page's state stays untouched.
    auto url = validate_web_url(origin + "/robots.txt");
    if (!url) return {};
    auto to = resolve_public_host(*url, *m_state.resolver, m_state.peers);
    if (!to || m_token.cancelled()) return {};
    Seen seen;
    std::string text;
    const net::RawSink raw = [&](std::string_view piece) {
      if (!seen.ok_status()) return false;
      // Text beyond the cap is dropped, and the rules that fit are still collected.
      const std::size_t room = kRobotsLimit - text.size();
      text.append(piece.substr(0, std::min(room, piece.size())));
      return piece.size() < room;
    };
    const net::EventSink sink = seen.sink();
    net::Transfer transfer(m_client, m_token, sink);
    const auto total = m_state.limits.robots;
    const net::HopLimits limits{Clock::now() + total, total, {url->url}};
    const net::HopOutcome out = transfer.run(hop_request(*url, *to, kNoHeaders, total, &raw), limits);
    // A redirected robots.txt is not followed; it counts as no rules.
    if (out.redirect || seen.error || !seen.ok_status()) return {};
    return rules_for_us(parse_robots(utf8::decode_lossy(text)));
  }

  // The four references are borrowed and must outlive this object.
  WebState& m_state;
  CancelToken& m_token;
  HttpClient& m_client;
  const ConnectOverride& m_override;
  // The address of the current hop, which has already passed validate_web_url.
  WebUrl m_current;
  net::HopLimits m_limits;
  Seen m_seen;
  std::string m_body;
  bool m_truncated = false;
  net::RawSink m_raw;
  std::optional<Error> m_failure;
};

}  // namespace

json to_json(const FetchedPage& p) {
  json out = json::object();
  out["url"] = p.url;
  out["status"] = p.status;
  out["contentType"] = p.content_type;
  out["body"] = p.body;
  out["truncated"] = p.truncated;
  out["retrievedAt"] = p.retrieved_at;
  return out;
}

Result<FetchedPage> web_fetch(WebState& state, const std::string& id, const std::string& url,
                              const ConnectOverride& connect_override, std::shared_ptr<CancelToken> registered) {
  // Removes the entry on each way out, early refusals included. Declared first, it is destroyed
  // last, so a cancel can still find the token while the client and transfer exist.
  struct Registration {
    WebState& state;
    const std::string& id;
    std::shared_ptr<CancelToken> token;
    ~Registration() { state.running.remove(id, token); }
  } registration{state, id, registered ? std::move(registered) : state.running.add(id)};
  CancelToken& token = *registration.token;
  // Catches a cancel that came while the fetch waited for a thread.
  if (token.cancelled()) return cancelled();

  auto start = validate_web_url(url);
  if (!start) return start.error();
  // A client of its own: its connections and pins are this fetch's alone.
  auto client = HttpClient::create();
  if (!client) return fail(client.error().message);
  PageHops hops(state, token, *client.value(), connect_override);
  const net::EventSink sink = hops.sink();
  net::Transfer transfer(*client.value(), token, sink);
  // Must come before follow(), since request() reads the address from here.
  hops.start(start.value());
  net::follow(transfer, start->url, hops);
  return hops.result();
}

}  // namespace mavo::web
