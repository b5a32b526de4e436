// What a redirect hop keeps: method, body and every key header, over real
// peers; the origin rule for what a local peer cannot serve (https); and the
// client's error texts, which must never carry the request's address or a key.
#include "net/policy.h"
#include "tests/net/support/gateway_fixture.h"

namespace mavo::test {
namespace {

// Follows single redirects between local peers and checks what the second request still carries,
// then tests two policy helpers without a network. The main test runs each provider against each
// kind of hop: origin answers /start with a redirect, and the request for /next is read back from
// whichever peer got it. The other two compare origins as parsed URLs and clean error texts of
// addresses and keys.
const std::string kKey = "sk-secret-0123456789abcdef";
const char* const kKeyHeaders[] = {"authorization", "x-api-key", "x-goog-api-key", "x-subscription-token"};

TEST_F(Gateway, RedirectHopsKeepMethodBodyAndKeyByTheRules) {
  struct Provider {
    const char* id;
    const char* header;
    std::string value;
  } providers[] = {
      {"openai-compatible", "authorization", "Bearer " + kKey},
      {"anthropic", "x-api-key", kKey},
      {"gemini", "x-goog-api-key", kKey},
      {"search-brave", "x-subscription-token", kKey},
  };
  struct Case {
    const char* name;
    int status;
    const char* method;
    bool other_port;  // same host, another port: another origin
    const char* next_method;
    const char* next_body;
    bool key_kept;
  } cases[] = {
      {"303 after POST", 303, "POST", false, "GET", "", true},
      {"303 after DELETE", 303, "DELETE", false, "GET", "", true},
      {"302 after POST", 302, "POST", false, "GET", "", true},
      {"308 after POST", 308, "POST", false, "POST", "payload", true},
      {"307 to another port", 307, "POST", true, "POST", "payload", false},
      {"303 to another port", 303, "POST", true, "GET", "", false},
      {"301 after GET to another port", 301, "GET", true, "GET", "", false},
  };
  for (const auto& p : providers) {
    for (const auto& c : cases) {
      const std::string what = std::string(c.name) + " (" + p.id + ")";
      Peer elsewhere([](PeerConnection& conn, const SeenRequest&) {
        conn.send_head(200);
        conn.send("done");
      });
      Peer origin([&](PeerConnection& conn, const SeenRequest& r) {
        if (r.target == "/start")
          return conn.send_head(c.status, {{"Location", c.other_port ? elsewhere.url("localhost", "/next") : "/next"}});
        conn.send_head(200);
        conn.send("done");
      });
      // Both peers are called localhost, so the key's bound host matches either way. In the
      // other_port cases only the port differs, and that alone must make the key stay behind.
      store_key(p.id, kKey, "localhost");
      auto r = request(origin.url("localhost", "/start"), p.id);
      r.auth = true;
      r.method = c.method;
      // DELETE gets a body too, so its 303 case shows that both method and body are dropped.
      if (std::string(c.method) != "GET") r.body = "payload";
      EXPECT_EQ(text(run(r)), "done") << what;

      auto first = origin.seen();
      ASSERT_GE(first.size(), 1u) << what;
      EXPECT_EQ(first[0].headers[p.header], p.value) << what;
      // On the same origin one peer records both requests, so the first is skipped; the size check
      // above keeps begin() + 1 in range. Otherwise the hop is the single request at elsewhere.
      std::vector<SeenRequest> second = c.other_port ? elsewhere.seen() : std::vector(first.begin() + 1, first.end());
      ASSERT_EQ(second.size(), 1u) << what;
      const auto& hop = second[0];
      EXPECT_EQ(hop.target, "/next") << what;
      EXPECT_EQ(hop.method, c.next_method) << what;
      EXPECT_EQ(hop.body, c.next_body) << what;
      for (const char* h : kKeyHeaders) {
        const bool expected = c.key_kept && std::string(h) == p.header;
        EXPECT_EQ(hop.headers.count(h), expected ? 1u : 0u) << what << ": " << h;
        if (expected) {
          EXPECT_EQ(hop.headers.at(h), p.value) << what;
        }
      }
    }
  }
}

TEST(RedirectOrigin, SchemeHostAndPortAllCount) {
  struct Case {
    const char* from;
    const char* to;
    bool same;
  } cases[] = {
      {"https://localhost:8443/v1", "http://localhost:8443/v1", false},  // https to http on the same port
      {"https://api.example.com/v1", "http://localhost:443/v1", false},
      {"http://localhost:1234/a", "http://localhost:1235/a", false},
      {"http://localhost/a", "http://127.0.0.1/a", false},
      {"https://api.example.com/a", "https://API.example.com:443/b?x=1", true},
      {"http://localhost/a", "http://localhost:80/b", true},
  };
  for (const auto& c : cases) {
    auto a = net::validate_endpoint_url(c.from), b = net::validate_endpoint_url(c.to);
    ASSERT_TRUE(a.ok() && b.ok()) << c.from << " " << c.to;
    EXPECT_EQ(net::same_origin(*a, *b), c.same) << c.from << " -> " << c.to;
  }
}

TEST(ClientErrorText, LeavesTheAddressesOutAndRedactsKeys) {
  const std::string first = "https://api.example.com/v1/chat?key=AIzaSyA-0123456789abcdef";
  const std::string second = "https://cdn.example.com/moved/chat";
  struct Case {
    std::string raw;
    std::string shown;
  } cases[] = {
      {"Failed to send " + first + ": Connection reset by peer", "Failed to send : Connection reset by peer"},
      {"Recv failure at " + second + " after " + first, "Recv failure at after"},
      {"Server said: Bearer sk-proj-abcdefghijklmnop is invalid", "Server said: Bearer [redacted] is invalid"},
      {"proxy\tanswered   AIzaSyA-0123456789abcdef\n", "proxy answered [redacted]"},
  };
  // Both addresses go along in every case, as a redirected request has two. Removing them leaves
  // gaps that collapse to one space: "at X after Y" becomes "at after". The key in first's query
  // goes with its address.
  for (const auto& c : cases) EXPECT_EQ(net::client_error_text(c.raw, {first, second}), c.shown) << c.raw;
}

}  // namespace
}  // namespace mavo::test
