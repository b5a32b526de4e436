// web_fetch against a local peer: every host resolves (through the scripted
// resolver) to a public address, and the connect override sends the pinned
// connection to the peer, so the address rules run exactly as in the field.
#include <gtest/gtest.h>

#include <cstdlib>
#include <future>
#include <thread>

#include "platform/fake/fake_resolver.h"
#include "tests/net/support/peer.h"
#include "web/fetch.h"

namespace mavo::test {
namespace {

// Has to be an address that the rules accept as public. With the override from serve() in place
// nothing is sent to it; it only shows up in `pinned`.
constexpr const char* kPublic = "93.184.216.34";

// Each test gets a fresh fixture, so the robots cache, the running fetches and `pinned` start
// empty. A test scripts any extra names, calls serve() and then fetch(): before serve() there is
// neither a peer nor an override, and a fetch would go to the address that was looked up.
class Fetch : public ::testing::Test {
 protected:
  void SetUp() override {
    resolver = std::make_shared<platform::fake::FakeResolver>();
    // The test keeps its own pointer to the resolver it hands over, so it can script more names
    // later and read back which names were looked up.
    state.resolver = resolver;
    // Every robots.txt here answers at once, however slow the machine: a late
    // one would count as a site without rules. The one test of a read that
    // never answers shortens it for that read.
    state.limits.robots = std::chrono::minutes(2);
    // One scripted answer is enough for a name however often it is looked up, for robots.txt, for
    // the page or by a later fetch. Names that need another answer are scripted in their own
    // tests.
    for (const char* host : {"site.example", "other.example", "far.example"}) resolver->answer(host, {kPublic});
  }

  // The peer answers robots.txt with `robots` (empty: 404) unless the handler takes it.
  void serve(Peer::Handler handler) {
    peer = std::make_unique<Peer>(std::move(handler));
    // Runs when a connection is about to be made, with the address that passed the check. That
    // address is recorded first and then swapped for the peer's loopback one, so `pinned` shows
    // where the connection would have gone. The lambda holds `this` and asks the peer for its port
    // at each call.
    override_ = [this](const web::SocketAddress& to) {
      pinned.push_back(to.ip);
      return web::SocketAddress{"127.0.0.1", peer->port()};
    };
  }

  // Tests can share the default id because a fetch takes its id out of `state.running` when it
  // ends. A test that cancels passes an id of its own.
  Result<web::FetchedPage> fetch(const std::string& url, const std::string& id = "f-1") {
    return web::web_fetch(state, id, url, override_);
  }

  std::vector<std::string> targets() const {
    std::vector<std::string> out;
    for (const auto& r : peer->seen()) out.push_back(r.headers.at("host") + r.target);
    return out;
  }

  static void page(PeerConnection& c, const std::string& body, const std::string& type = "text/html; charset=utf-8") {
    c.send_head(200, {{"Content-Type", type}});
    c.send(body);
  }
  // Handlers ask this first, since the rules of an origin are read before its first page. A
  // handler that left it out would serve its page text as robots.txt.
  static bool robots(const SeenRequest& r) { return r.target == "/robots.txt"; }

  // Lives through the whole test, so a second fetch from the same origin finds the robots entry
  // left by the first.
  WebState state;
  std::shared_ptr<platform::fake::FakeResolver> resolver;
  std::unique_ptr<Peer> peer;
  web::ConnectOverride override_;
  // Checked addresses in the order of connection, before the override replaces them. A plain first
  // fetch adds two: robots.txt, then the page.
  std::vector<std::string> pinned;
};

TEST_F(Fetch, ReadsAPageWithTheReadersHeadersPinnedToTheCheckedAddress) {
  serve([](PeerConnection& c, const SeenRequest& r) {
    if (robots(r)) return c.send_head(404);
    // The declared charset and the bytes disagree on purpose: C3 A9 is valid UTF-8, while FF is a
    // letter in windows-1252 but never valid in UTF-8.
    page(c, "<p>h\xC3\xA9llo \xFF</p>", "Text/HTML; Charset=windows-1252");
  });
  auto r = fetch("http://Site.Example");
  ASSERT_TRUE(r.ok()) << r.error().message;
  // The host comes back in lower case and the missing path as "/", so the reported address is the
  // normalised one, not the text passed in.
  EXPECT_EQ(r->url, "http://site.example/");
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->content_type, "text/html; charset=windows-1252");
  // The body is read as UTF-8 whatever the header says: the two bytes of the accented letter stay,
  // and the lone FF becomes EF BF BD, the replacement character.
  EXPECT_EQ(r->body, "<p>h\xC3\xA9llo \xEF\xBF\xBD</p>");
  EXPECT_FALSE(r->truncated);
  // Only a time in milliseconds since 1970 passes; the same moment in seconds would be a thousand
  // times too small.
  EXPECT_GT(r->retrieved_at, 1700000000000);
  const auto seen = peer->seen();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].target, "/robots.txt");
  // The page's Accept header belongs to page reads alone, so the robots.txt request must not carry
  // it.
  EXPECT_NE(seen[0].headers.at("accept"), "text/html,application/xhtml+xml,text/plain;q=0.8");
  EXPECT_EQ(seen[1].headers.at("accept"), "text/html,application/xhtml+xml,text/plain;q=0.8");
  EXPECT_EQ(seen[1].headers.at("user-agent"), web::kPageUserAgent);
  // Both the robots.txt and the page connection go to the checked address; neither may skip the
  // check.
  EXPECT_EQ(pinned, (std::vector<std::string>{kPublic, kPublic}));
  EXPECT_EQ(web::to_json(*r)["contentType"], "text/html; charset=windows-1252");
  EXPECT_FALSE(state.running.contains("f-1"));
}

TEST_F(Fetch, ExactlyFiveRedirectsEndOnTheSixthResponse) {
  serve([](PeerConnection& c, const SeenRequest& r) {
    if (robots(r)) return c.send_head(404);
    if (r.target == "/end") return page(c, "end");
    const int n = std::atoi(r.target.c_str() + 2);  // "/r<n>"
    const std::string host = n % 2 ? "other.example" : "site.example";
    // From /r5 the chain is site/r5, other/r4, site/r3, other/r2, site/r1, site/end: five
    // redirects, then the page. The status runs through 301, 302 and 303 (n=5 gives 303, n=4 gives
    // 302, n=3 gives 301), and the last hop is a relative Location that must resolve against the
    // current host.
    c.send_head(301 + n % 3, {{"Location", n == 1 ? "/end" : "http://" + host + "/r" + std::to_string(n - 1)}});
  });
  auto five = fetch("http://site.example/r5");
  ASSERT_TRUE(five.ok()) << five.error().message;
  EXPECT_EQ(five->url, "http://site.example/end");
  EXPECT_EQ(five->body, "end");
  // One hop more: the redirect from /r1 to /end would be the sixth, so the fetch stops there
  // although the page exists.
  auto six = fetch("http://site.example/r6");
  ASSERT_FALSE(six.ok());
  EXPECT_EQ(six.error().message, "Too many redirects");
  EXPECT_EQ(six.error().status, 502);
  // robots.txt once per origin for both fetches together.
  int robots_reads = 0;
  for (const auto& r : peer->seen()) robots_reads += r.target == "/robots.txt";
  // The chains cross site.example and other.example many times, yet each origin's rules are read
  // once, by the first fetch that gets there.
  EXPECT_EQ(robots_reads, 2);
}

TEST_F(Fetch, RedirectTargetsMeetTheRulesAgain) {
  // A public page may point to this name, so the check has to look at the answer for the new host
  // and not only at the first one.
  resolver->answer("evil.example", {"10.0.0.7"});
  serve([](PeerConnection& c, const SeenRequest& r) {
    if (robots(r)) return c.send_head(404);
    if (r.target == "/ftp") return c.send_head(302, {{"Location", "ftp://site.example/file"}});
    if (r.target == "/private") return c.send_head(302, {{"Location", "http://evil.example/"}});
    // The hexadecimal spelling of 127.0.0.1. A check that knew only dotted addresses would take it
    // for a host name.
    if (r.target == "/literal") return c.send_head(302, {{"Location", "http://0x7f000001/"}});
    if (r.target == "/translated") return c.send_head(302, {{"Location", "http://[::ffff:0:7f00:1]/"}});
    if (r.target == "/port") return c.send_head(302, {{"Location", "http://site.example:8080/"}});
    // 304 is in the redirect range but comes with no Location, so it ends as a redirect that leads
    // nowhere and not as an empty page.
    if (r.target == "/none") return c.send_head(304);
    if (r.target == "/bad") return c.send_head(302, {{"Location", "http://[::1"}});
    // Reached by /ctl. A Location with a control byte counts as no destination at all, hence the
    // same sentence as for /none.
    c.send_head(302, {{"Location", "http://site.example/\x01"}});
  });
  struct Case {
    const char* path;
    const char* sentence;
    int status;  // a refused address is the caller's to mend
  } cases[] = {
      {"/ftp", "Only web links (http/https) are allowed, not ftp:", 400},
      {"/private", "evil.example points to a private or local address, so Mavo won't read it", 400},
      {"/literal", "Private or local network addresses are not allowed", 400},
      {"/translated", "Private or local network addresses are not allowed", 400},
      {"/port", "Only standard web ports are allowed", 400},
      {"/none", "Redirect without a destination", 502},
      {"/bad", "Invalid redirect", 502},
      {"/ctl", "Redirect without a destination", 502},
  };
  for (const auto& c : cases) {
    auto r = fetch(std::string("http://site.example") + c.path);
    ASSERT_FALSE(r.ok()) << c.path;
    EXPECT_EQ(r.error().message, c.sentence) << c.path;
    EXPECT_EQ(r.error().status, c.status) << c.path;
  }
}

TEST_F(Fetch, StatusAndContentTypeTable) {
  serve([](PeerConnection& c, const SeenRequest& r) {
    if (robots(r)) return c.send_head(404);
    const std::string t = r.target;
    // Mixed case and a parameter: the refusal must name the bare type in lower case,
    // "application/pdf", without the file name.
    if (t == "/pdf") return page(c, "%PDF", "Application/PDF; name=\"x.pdf\"");
    // The comma runs both calls in one return. No Content-Type is sent, and such an answer is read
    // as a page with an empty type.
    if (t == "/none") return c.send_head(200), c.send("no type");
    if (t == "/plain") return page(c, "text", "text/plain");
    if (t == "/xhtml") return page(c, "<x/>", "application/xhtml+xml");
    if (t == "/json") return page(c, "{}", "application/json");
    // Any other path is its own status code: "/429" skips the slash and answers 429 with no body.
    c.send_head(std::atoi(t.c_str() + 1));
  });
  struct Case {
    const char* path;
    const char* sentence;  // null: read as a page
    const char* type;
    int status;  // of the refusal
  } cases[] = {
      {"/pdf", "That link is a file (application/pdf), not a web page. Mavo doesn't download files.", nullptr, 415},
      {"/json", "That link is a file (application/json), not a web page. Mavo doesn't download files.", nullptr, 415},
      {"/none", nullptr, "", 0},
      {"/plain", nullptr, "text/plain", 0},
      {"/xhtml", nullptr, "application/xhtml+xml", 0},
      {"/401", "The site refused access (it may need you to sign in). Open it in your browser instead.", nullptr, 403},
      {"/403", "The site refused access (it may need you to sign in). Open it in your browser instead.", nullptr, 403},
      {"/404", "That page doesn't exist (404).", nullptr, 404},
      {"/410", "That page doesn't exist (404).", nullptr, 404},
      {"/429", "The site is rate-limiting requests; try again later.", nullptr, 429},
      {"/500", "The site answered with an error (HTTP 500).", nullptr, 502},
      {"/418", "The site answered with an error (HTTP 418).", nullptr, 502},
  };
  // A row with a sentence must fail with exactly that text and status; a row without one must
  // succeed, and its status of 0 is not looked at. The status is the one given to the caller, not
  // the site's: 401 becomes 403, 410 becomes 404, and both 500 and 418 become 502.
  for (const auto& c : cases) {
    auto r = fetch(std::string("http://site.example") + c.path);
    if (c.sentence) {
      ASSERT_FALSE(r.ok()) << c.path;
      EXPECT_EQ(r.error().message, c.sentence) << c.path;
      EXPECT_EQ(r.error().status, c.status) << c.path;
    } else {
      ASSERT_TRUE(r.ok()) << c.path << ": " << r.error().message;
      EXPECT_EQ(r->content_type, c.type) << c.path;
    }
  }
}

// Servers send Location with raw UTF-8; browsers follow it percent-encoded
// (a host beyond ASCII in its "xn--" form), and so does the reader.
TEST_F(Fetch, ARedirectToATargetWrittenInUtf8IsFollowed) {
  resolver->answer("public.example", {kPublic});
  // Only the "xn--" form is scripted, so the redirect can succeed only if the name is converted
  // before the lookup.
  resolver->answer("xn--maana-pta.example", {kPublic});
  serve([](PeerConnection& c, const SeenRequest& r) {
    if (robots(r)) return c.send_head(404);
    if (r.target == "/path") return c.send_head(302, {{"Location", "http://public.example/caf\xC3\xA9"}});
    // The literal is split because a hex escape takes every hex digit that follows: the "a" of
    // "ana" would otherwise become part of \xB1. The "b" of "ber" below needs the same.
    if (r.target == "/host") return c.send_head(301, {{"Location", "http://ma\xC3\xB1" "ana.example/"}});
    if (r.target == "/relative") return c.send_head(302, {{"Location", "/\xC3\xBC" "ber?q=\xE6\x97\xA5"}});
    // Echoes the host and target as they arrived, so the table checks what was sent as well as the
    // address reported back.
    page(c, "read " + r.headers.at("host") + r.target);
  });
  struct Case {
    const char* from;
    const char* url;
    const char* body;
  } cases[] = {
      {"http://site.example/path", "http://public.example/caf%C3%A9", "read public.example/caf%C3%A9"},
      {"http://site.example/host", "http://xn--maana-pta.example/", "read xn--maana-pta.example/"},
      {"http://site.example/relative", "http://site.example/%C3%BCber?q=%E6%97%A5", "read site.example/%C3%BCber?q=%E6%97%A5"},
  };
  for (const auto& c : cases) {
    auto r = fetch(c.from);
    ASSERT_TRUE(r.ok()) << c.from << ": " << r.error().message;
    EXPECT_EQ(r->url, c.url) << c.from;
    EXPECT_EQ(r->body, c.body) << c.from;
  }
  for (const auto& ip : pinned) EXPECT_EQ(ip, kPublic);
}

// On an IPv6-only network DNS64 answers every IPv4-only site with a NAT64
// address: one carrying a public IPv4 address is read, one carrying a private
// one is not.
TEST_F(Fetch, ANat64AddressIsJudgedByTheAddressItCarries) {
  resolver->answer("v4only.example", {"64:ff9b::5db8:d822"});
  resolver->answer("inside.example", {"64:ff9b::a00:7"});
  serve([](PeerConnection& c, const SeenRequest& r) {
    if (robots(r)) return c.send_head(404);
    page(c, "through NAT64");
  });
  auto named = fetch("http://v4only.example/");
  ASSERT_TRUE(named.ok()) << named.error().message;
  EXPECT_EQ(named->body, "through NAT64");
  // A literal address needs no lookup but is judged by the same rule, and keeps its brackets in
  // the reported address.
  auto literal = fetch("http://[64:ff9b::5db8:d822]/");
  ASSERT_TRUE(literal.ok()) << literal.error().message;
  EXPECT_EQ(literal->url, "http://[64:ff9b::5db8:d822]/");
  // The rule looks at the IPv4 address inside, but the connection keeps the whole NAT64 address,
  // the only one that works on such a network.
  for (const auto& ip : pinned) EXPECT_EQ(ip, "64:ff9b::5db8:d822");
  auto inside = fetch("http://inside.example/");
  ASSERT_FALSE(inside.ok());
  EXPECT_EQ(inside.error().message, "inside.example points to a private or local address, so Mavo won't read it");
}

TEST_F(Fetch, BodyIsCutAtTwoMebibytes) {
  serve([](PeerConnection& c, const SeenRequest& r) {
    if (robots(r)) return c.send_head(404);
    // One body well over the limit, one of exactly the limit and one a byte short of it. A body of
    // exactly kPageLimit already counts as truncated; only the shorter one is whole.
    const std::size_t size = r.target == "/big" ? 3000000 : r.target == "/exact" ? web::kPageLimit : web::kPageLimit - 1;
    c.send_head(200, {{"Content-Type", "text/plain"}});
    c.send(std::string(size, 'a'));
  });
  struct Case {
    const char* path;
    std::size_t size;
    bool truncated;
  } cases[] = {{"/big", web::kPageLimit, true}, {"/exact", web::kPageLimit, true}, {"/under", web::kPageLimit - 1, false}};
  for (const auto& c : cases) {
    auto r = fetch(std::string("http://site.example") + c.path);
    ASSERT_TRUE(r.ok()) << c.path << ": " << r.error().message;
    EXPECT_EQ(r->body.size(), c.size) << c.path;
    EXPECT_EQ(r->truncated, c.truncated) << c.path;
  }
}

TEST_F(Fetch, RobotsRulesFailuresAndTimeOutsAreCachedPerOrigin) {
  // Atomic because the handler counts on the peer's side while the test reads the count from its
  // own thread.
  std::atomic<int> stall{0};
  serve([&](PeerConnection& c, const SeenRequest& r) {
    const std::string host = r.headers.at("host");
    if (robots(r)) {
      if (host == "site.example") return c.send_head(200), c.send("User-agent: *\nDisallow: /private\n");
      // The redirect is not followed: the origin simply has no rules, and that outcome is cached
      // like any other.
      if (host == "other.example") return c.send_head(302, {{"Location", "/elsewhere"}});
      ++stall;
      return c.pause(600000);  // far.example: never answers, until the peer ends
    }
    page(c, "ok");
  });
  auto refused = fetch("http://site.example/private/x");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message,
            "This site asks automated tools not to read this page (robots.txt). You can open it in your browser instead.");
  EXPECT_EQ(refused.error().status, 403);
  // The rule is matched from the start of the path, so "private" further along, here in the query,
  // does not count.
  EXPECT_TRUE(fetch("http://site.example/public?private").ok());
  // https has an entry of its own: its read fails here (the peer speaks no TLS), so it allows all.
  EXPECT_FALSE(state.robots.fresh("https://site.example").has_value());

  EXPECT_TRUE(fetch("http://other.example/a").ok());  // a redirected robots.txt allows everything
  EXPECT_TRUE(fetch("http://other.example/b").ok());
  // Shortened only now, when the other two origins have their entries; a slow machine could
  // otherwise time out their robots.txt too and turn the refusal above into a pass.
  state.limits.robots = std::chrono::milliseconds(400);
  ASSERT_TRUE(fetch("http://far.example/a").ok());  // a robots.txt that times out allows everything
  ASSERT_TRUE(fetch("http://far.example/b").ok());
  // The second fetch did not wait again: the time-out itself was cached as "allows everything".
  EXPECT_EQ(stall.load(), 1);
  int robots_reads = 0;
  for (const auto& r : peer->seen()) robots_reads += r.target == "/robots.txt";
  EXPECT_EQ(robots_reads, 3);
  // One entry each for site, other and far.example, so a redirect and a time-out fill a place just
  // as real rules do.
  EXPECT_EQ(state.robots.size(), 3u);
}

TEST_F(Fetch, CancelDuringTheRobotsReadEndsAtOnceAndCachesNothing) {
  std::promise<void> reading;
  serve([&](PeerConnection& c, const SeenRequest& r) {
    if (robots(r)) {
      reading.set_value();
      return c.pause(600000);  // until the peer ends
    }
    page(c, "late");
  });
  // Were the cancel not heeded, the read would run to this limit and the page be read.
  state.limits.robots = std::chrono::minutes(2);
  // launch::async is needed: a deferred task would not start until get(), and the wait for
  // `reading` below would never end.
  auto running = std::async(std::launch::async, [&] { return fetch("http://site.example/", "f-cancel"); });
  // Cancelling only after the peer has the request puts the cancel in the middle of the robots
  // read, not before the fetch has started.
  reading.get_future().wait();
  state.running.cancel("f-cancel");
  // The wait is shorter than the robots limit of two minutes, so a fetch that ends merely because
  // that limit ran out fails here.
  ASSERT_EQ(running.wait_for(std::chrono::minutes(1)), std::future_status::ready) << "the cancel was not heeded";
  auto r = running.get();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message, "Cancelled");
  EXPECT_EQ(r.error().status, 499);
  // A cancelled read says nothing about the site. Cached as a failure, it would allow everything
  // on the next fetch.
  EXPECT_EQ(state.robots.size(), 0u);
  EXPECT_FALSE(state.running.contains("f-cancel"));
}

TEST_F(Fetch, LookupRefusalsAndProxiesFromTheEnvironment) {
  // Two answers for one name are given out in this order. The robots lookup passes, so the refusal
  // shows that the page's lookup is checked again and not taken from the first.
  resolver->answer("rebind.example", {kPublic});   // robots.txt lookup
  resolver->answer("rebind.example", {"127.0.0.1"});  // the page's own lookup
  serve([](PeerConnection& c, const SeenRequest& r) {
    if (robots(r)) return c.send_head(404);
    page(c, "direct");
  });
  struct Case {
    const char* url;
    const char* sentence;
  } cases[] = {
      {"http://missing.example/", "Couldn't find missing.example"},
      {"http://rebind.example/", "rebind.example points to a private or local address, so Mavo won't read it"},
      {"http://[::127.0.0.1]/", "Private or local network addresses are not allowed"},
      {"gopher://site.example/", "Only web links (http/https) are allowed, not gopher:"},
  };
  // Each of these is refused for the address the caller gave, so all carry 400, even the name that
  // does not exist.
  for (const auto& c : cases) {
    auto r = fetch(c.url);
    ASSERT_FALSE(r.ok()) << c.url;
    EXPECT_EQ(r.error().message, c.sentence) << c.url;
    EXPECT_EQ(r.error().status, 400) << c.url;
  }

  // A proxy would look the name up itself, past the check: never used.
  setenv("http_proxy", "http://127.0.0.1:9", 1);
  // Both spellings matter: libcurl reads http_proxy in lower case only, but HTTPS_PROXY in upper
  // case too. Were the proxy used, the connection would go to port 9 and the page text would not
  // come back.
  setenv("HTTPS_PROXY", "http://127.0.0.1:9", 1);
  auto r = fetch("http://site.example/");
  // Cleared before the assertions, since a failing ASSERT leaves the test at once and would hand
  // the proxy settings to later tests in the process.
  unsetenv("http_proxy");
  unsetenv("HTTPS_PROXY");
  ASSERT_TRUE(r.ok()) << r.error().message;
  EXPECT_EQ(r->body, "direct");
}

// libcurl sends and would look up a non-ASCII name in its "xn--" form: that
// form is the one checked and pinned, so no second lookup can move the read.
TEST_F(Fetch, ANonAsciiHostIsCheckedAndPinnedInItsAsciiForm) {
  // The two spellings get opposite answers: a check of the name as typed would pass, while the
  // form that is really used leads to loopback.
  resolver->answer("b\u00fccher.example", {kPublic});
  resolver->answer("xn--bcher-kva.example", {"127.0.0.1"});
  resolver->answer("xn--strae-oqa.example", {kPublic});
  serve([](PeerConnection& c, const SeenRequest& r) {
    if (robots(r)) return c.send_head(404);
    page(c, "read at " + r.headers.at("host"));
  });
  auto local = fetch("http://B\u00fccher.example/");
  ASSERT_FALSE(local.ok());
  EXPECT_EQ(local.error().message, "xn--bcher-kva.example points to a private or local address, so Mavo won't read it");
  // Refused before any connection, so not even robots.txt was asked for.
  EXPECT_TRUE(peer->seen().empty());

  // The sharp s must stay a letter of its own, giving "xn--strae-oqa"; turned into "ss" it would
  // be another name, which has no answer here.
  auto r = fetch("http://stra\u00dfe.example/");
  ASSERT_TRUE(r.ok()) << r.error().message;
  EXPECT_EQ(r->url, "http://xn--strae-oqa.example/");
  EXPECT_EQ(r->body, "read at xn--strae-oqa.example");
  EXPECT_EQ(pinned, (std::vector<std::string>{kPublic, kPublic}));
  EXPECT_EQ(resolver->lookups.count("b\u00fccher.example"), 0u);
}

TEST_F(Fetch, UnreachableAndSlowPagesGiveTheirSentences) {
  serve([](PeerConnection& c, const SeenRequest& r) {
    if (robots(r)) return c.send_head(404);
    // The head promises 100 bytes and 12 arrive, then the handler falls through to the pause. The
    // fetch must report a time-out, not hand back the part it has.
    if (r.target == "/stalls") {  // the head and a few bytes, then nothing
      c.send_head(200, {{"Content-Type", "text/html"}, {"Content-Length", "100"}});
      c.send("<html><body>");
    }
    c.pause(600000);  // never answers, until the peer ends
  });
  state.limits.page = std::chrono::milliseconds(300);
  // A page whose head or body stalls took too long either way.
  for (const char* path : {"/slow", "/stalls"}) {
    auto slow = fetch(std::string("http://site.example") + path);
    ASSERT_FALSE(slow.ok()) << path;
    EXPECT_EQ(slow.error().message, "The page took too long to respond") << path;
    EXPECT_EQ(slow.error().status, 504) << path;
  }

  // Every connection now goes to a loopback port where no peer listens. The robots read fails
  // first and so allows everything; the error below comes from the page's own attempt.
  override_ = [](const web::SocketAddress&) { return web::SocketAddress{"127.0.0.1", 9}; };
  auto down = fetch("http://other.example/x");
  ASSERT_FALSE(down.ok());
  EXPECT_TRUE(down.error().message.starts_with("Couldn't reach the page: ")) << down.error().message;
  // The reason may come from the network library, but the sentence must not repeat the address
  // that was read.
  EXPECT_EQ(down.error().message.find("other.example/x"), std::string::npos) << down.error().message;
  EXPECT_EQ(down.error().status, 502);
}

TEST_F(Fetch, OnlyAnAutomatedRunReadsAHostFromItsTestPeer) {
  serve([](PeerConnection& c, const SeenRequest& r) {
    if (robots(r)) return c.send_head(404);
    page(c, "peer page");
  });
  const std::string list = "wiki.example=" + std::to_string(peer->port());
  // The automated run goes first: the second round then checks that the peer still has only the
  // two requests of the first.
  for (const bool automation : {true, false}) {
    state.peers = net::TestPeers::for_run(automation, list.c_str());
    // Called without an override, so `state.peers` is the only way to the peer. The address stays
    // https in the result although the peer speaks no TLS.
    auto r = web::web_fetch(state, "f-1", "https://wiki.example/wiki/Cat");
    if (automation) {
      ASSERT_TRUE(r.ok()) << r.error().message;
      EXPECT_EQ(r->url, "https://wiki.example/wiki/Cat");
      EXPECT_EQ(r->body, "peer page");
      EXPECT_EQ(resolver->lookups.count("wiki.example"), 0u);  // the peer's host is not looked up
    } else {
      // The address rules as in the field: wiki.example is looked up, and is nowhere.
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error().message, "Couldn't find wiki.example");
      EXPECT_EQ(peer->seen().size(), 2u);  // only the automated run's robots.txt and page
    }
  }
}

}  // namespace
}  // namespace mavo::test
