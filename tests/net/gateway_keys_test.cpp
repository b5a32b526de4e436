// Keys and where they may go: stored keys, bound hosts, our own redirects,
// caller headers and the environment's proxy.
#include <cstdlib>

#include "tests/net/support/gateway_fixture.h"

namespace mavo::test {
namespace {

// Sends requests through the gateway to local peers and checks which headers, above all the four
// that can carry a key, arrive at which peer. A Peer plays a scripted answer and records what it
// was sent; store_key binds a key to a host, and r.auth asks for the key to be attached. run
// carries the request out and returns its events, which are compared with what seen() holds. Cases
// that must fail before sending look at connections() instead.
const std::string kKey = "sk-secret-0123456789abcdef";
const char* const kKeyHeaders[] = {"authorization", "x-api-key", "x-goog-api-key", "x-subscription-token"};

void answer_done(PeerConnection& c, const SeenRequest&) {
  c.send_head(200);
  c.send("done");
}

TEST_F(Gateway, RedirectToAnotherHostCarriesNoKey) {
  struct Case {
    const char* provider;
    const char* header;
    std::string value;
  } cases[] = {
      {"openai-compatible", "authorization", "Bearer " + kKey},
      {"anthropic", "x-api-key", kKey},
      {"gemini", "x-goog-api-key", kKey},
      {"search-brave", "x-subscription-token", kKey},
  };
  for (const auto& c : cases) {
    Peer target(answer_done);
    // target is declared first and so destroyed last: this handler holds it by reference and asks
    // it for its address when a request comes in.
    Peer origin([&](PeerConnection& conn, const SeenRequest&) {
      conn.send_head(307, {{"Location", target.url("127.0.0.1", "/final")}});
    });
    store_key(c.provider, kKey, "localhost");
    auto r = request(origin.url("localhost", "/start"), c.provider);
    r.auth = true;
    r.method = "POST";
    r.body = "payload";
    auto events = run(r);
    EXPECT_EQ(types(events), (std::vector<std::string>{"start", "chunk", "end"})) << c.provider;
    ASSERT_EQ(origin.seen().size(), 1u);
    EXPECT_EQ(origin.seen()[0].headers[c.header], c.value);  // the bound host got it
    const auto arrived = target.seen();
    ASSERT_EQ(arrived.size(), 1u);
    const auto& moved = arrived[0];
    for (const char* h : kKeyHeaders) EXPECT_EQ(moved.headers.count(h), 0u) << c.provider << " " << h;
    EXPECT_EQ(moved.method, "POST");  // 307 keeps method and body
    EXPECT_EQ(moved.body, "payload");
  }
}

TEST_F(Gateway, RedirectWithinTheOriginKeepsTheKey) {
  Peer origin([](PeerConnection& c, const SeenRequest& r) {
    if (r.target == "/first") return c.send_head(302, {{"Location", "/second"}});
    answer_done(c, r);
  });
  store_key("openai-compatible", kKey, "localhost");
  auto r = request(origin.url("localhost", "/first"), "openai-compatible");
  r.auth = true;
  r.method = "POST";
  r.body = "x";
  EXPECT_EQ(text(run(r)), "done");
  auto seen = origin.seen();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].headers["authorization"], "Bearer " + kKey);
  EXPECT_EQ(seen[1].method, "GET");  // 302 after POST goes on as GET without the body
  EXPECT_EQ(seen[1].body, "");
}

TEST_F(Gateway, RedirectsMeetThePolicyOnEveryHop) {
  struct Case {
    std::string location;
    json event;
  } cases[] = {
      {"http://example.com/", error("bad_request", "Only https, or http to localhost, is allowed")},
      {"http://user:pw@localhost/", error("bad_request", "URLs with embedded credentials are not allowed")},
      {"ftp://localhost/", error("bad_request", "Only https, or http to localhost, is allowed")},
  };
  for (const auto& c : cases) {
    // The peer's own address passes the policy, so the refusal concerns the Location alone. The
    // error is the sole event: a redirect answer yields no start.
    Peer origin([&](PeerConnection& conn, const SeenRequest&) { conn.send_head(301, {{"Location", c.location}}); });
    EXPECT_EQ(run(request(origin.url("127.0.0.1"))), std::vector<json>{c.event}) << c.location;
  }
  Peer loop([](PeerConnection& c, const SeenRequest&) { c.send_head(302, {{"Location", "/again"}}); });
  EXPECT_EQ(run(request(loop.url("127.0.0.1"))), std::vector<json>{error("unreachable", "The server redirected too many times.")});
  // The first request and five followed redirects; the sixth 302 is where it gives up.
  EXPECT_EQ(loop.seen().size(), 6u);
}

TEST_F(Gateway, KeyProblemsAreRefusedBeforeAnyByteIsSent) {
  Peer peer(answer_done);
  const std::string url = peer.url("localhost", "/v1");
  struct Case {
    const char* provider;
    std::function<void()> arrange;
    json event;
  } cases[] = {
      {"openai", [] {}, error("auth", "No API key saved for this provider.")},
      {"anthropic", [&] { store_key("anthropic", kKey, "api.anthropic.com"); },
       error("auth", "The saved key is for api.anthropic.com and won't be sent to localhost. Re-save it for this endpoint.")},
      {"gemini", [&] { store.put(kService, "provider:gemini", kKey); }, error("auth", "Stored credential is unreadable")},
      {"search-brave", [&] { store.fail_read = "the keyring is locked"; },
       error("auth", "System keyring error: the keyring is locked")},
  };
  for (const auto& c : cases) {
    // The cases share one store and run in order: openai comes before any key is saved here, and
    // the failing read comes last because the loop does not reset fail_read. The gemini entry is
    // the bare key instead of a stored record, so it fails on its form.
    c.arrange();
    auto r = request(url, c.provider);
    r.auth = true;
    EXPECT_EQ(run(r), std::vector<json>{c.event}) << c.provider;
  }
  EXPECT_EQ(peer.connections(), 0);
  EXPECT_FALSE(state->requests.contains("req-1"));
}

TEST_F(Gateway, RequestsThatGoOnWithoutAKey) {
  Peer peer(answer_done);
  store_key("openai-compatible", kKey, "localhost");
  struct Case {
    const char* provider;
    bool auth;
  } cases[] = {{"ollama", true}, {"wikipedia", true}, {"openai", false}, {"openai-compatible", false}};
  // ollama and wikipedia have no key header, so auth has no effect. openai-compatible does have a
  // key saved for this very host, yet without auth it stays unused.
  for (const auto& c : cases) {
    auto r = request(peer.url("localhost"), c.provider);
    r.auth = c.auth;
    EXPECT_EQ(text(run(r)), "done") << c.provider;
  }
  ASSERT_TRUE(store.remove(kService, "provider:openai-compatible").value());  // the custom endpoint goes on without a key
  auto r = request(peer.url("localhost"), "openai-compatible");
  r.auth = true;
  EXPECT_EQ(text(run(r)), "done");
  for (const auto& seen : peer.seen())
    for (const char* h : kKeyHeaders) EXPECT_EQ(seen.headers.count(h), 0u) << h;
}

TEST_F(Gateway, CallerHeaders) {
  Peer peer(answer_done);
  auto r = request(peer.url("127.0.0.1"));
  // Mixed case shows that forbidden names are matched whatever their case. They are dropped
  // without failing the request, and Host is replaced by the URL's own host and port.
  r.headers = {{"Authorization", "Bearer page-key"}, {"COOKIE", "a=1"},      {"X-Api-Key", "k"},
               {"x-goog-api-key", "k"},             {"X-Subscription-Token", "k"}, {"Host", "evil.example"},
               {"Proxy-Authorization", "p"},       {"Content-Type", "application/json"}, {"anthropic-version", "2023-06-01"},
               {"X-Empty", ""}};
  EXPECT_EQ(text(run(r)), "done");
  ASSERT_EQ(peer.seen().size(), 1u);
  auto seen = peer.seen()[0].headers;
  for (const char* h : kKeyHeaders) EXPECT_EQ(seen.count(h), 0u) << h;
  EXPECT_EQ(seen.count("cookie"), 0u);
  EXPECT_EQ(seen.count("proxy-authorization"), 0u);
  EXPECT_EQ(seen["host"], "127.0.0.1:" + std::to_string(peer.port()));
  EXPECT_EQ(seen["content-type"], "application/json");
  EXPECT_EQ(seen["anthropic-version"], "2023-06-01");
  // The count tells a header sent with an empty value from a missing one; the lookup below would
  // give an empty string for both.
  ASSERT_EQ(seen.count("x-empty"), 1u);
  EXPECT_EQ(seen["x-empty"], "");
}

TEST_F(Gateway, IllegalCallerHeadersFailBeforeSending) {
  Peer peer(answer_done);
  // A line break in a value would end the header and begin another one. The NUL case passes its
  // length, 3, because a plain literal would stop at the zero byte.
  for (auto header : std::vector<std::pair<std::string, std::string>>{
           {"X-Split", "a\r\nX-Injected: 1"}, {"bad name", "v"}, {"X-Nul", std::string("a\0b", 3)}, {"", "v"}}) {
    auto r = request(peer.url("127.0.0.1"));
    r.headers = {header};
    auto events = run(r);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]["kind"], "bad_request");
  }
  // A forbidden name is dropped before its value is looked at.
  auto r = request(peer.url("127.0.0.1"));
  r.headers = {{"Cookie", "a\r\nb"}};
  EXPECT_EQ(text(run(r)), "done");
  EXPECT_EQ(peer.connections(), 1);
}

// Restores an environment variable when the test ends.
class EnvVar {
 public:
  // A null value unsets the variable. The old value is copied before setenv, which may invalidate
  // the pointer from getenv; name is kept as a bare pointer and must outlive this object.
  EnvVar(const char* name, const char* value) : m_name(name) {
    if (const char* old = std::getenv(name)) m_old = old;
    value ? setenv(name, value, 1) : unsetenv(name);
  }
  ~EnvVar() { m_old ? setenv(m_name, m_old->c_str(), 1) : unsetenv(m_name); }

 private:
  const char* m_name;
  std::optional<std::string> m_old;
};

TEST_F(Gateway, LoopbackNeverGoesThroughTheEnvironmentProxy) {
  Peer proxy(answer_done);
  Peer origin(answer_done);
  const std::string proxy_url = proxy.url("127.0.0.1");
  EnvVar http("http_proxy", proxy_url.c_str()), all("ALL_PROXY", proxy_url.c_str()), no("no_proxy", nullptr),
      no_upper("NO_PROXY", nullptr);

  // Control: a plain handle of the shared client does use that proxy.
  CurlEasy plain = state->client->make_handle();
  const std::string origin_url = origin.url("127.0.0.1", "/plain");
  curl_easy_setopt(plain.get(), CURLOPT_URL, origin_url.c_str());
  // The plus turns the lambda into the function pointer this variadic call needs. Returning less
  // than s * n would make libcurl abort the transfer.
  curl_easy_setopt(plain.get(), CURLOPT_WRITEFUNCTION, +[](char*, size_t s, size_t n, void*) { return s * n; });
  ASSERT_EQ(curl_easy_perform(plain.get()), CURLE_OK);
  ASSERT_EQ(proxy.seen().size(), 1u);

  for (const char* host : {"127.0.0.1", "localhost"}) EXPECT_EQ(text(run(request(origin.url(host, "/gw")))), "done") << host;
  // Still the one request from the control; both gateway requests went straight to origin.
  EXPECT_EQ(proxy.seen().size(), 1u);
  EXPECT_EQ(origin.seen().size(), 2u);
}

}  // namespace
}  // namespace mavo::test
