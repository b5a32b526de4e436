// The page reader's address rules: the URL policy with the usual bypass
// forms, the non-public tables, resolution against scripted lookups, and
// open_web through the dispatcher with a fake opener.
#include <gtest/gtest.h>

#include <optional>

#include "platform/fake/fake_desktop.h"
#include "platform/fake/fake_resolver.h"
#include "platform/fake/fake_services.h"
#include "shell/app.h"
#include "web/address.h"
#include "web/commands.h"
#include "web/web_state.h"

namespace mavo::test {
namespace {

using web::validate_web_url;

constexpr const char* kLocal = "Local and intranet addresses are not allowed";
constexpr const char* kPrivate = "Private or local network addresses are not allowed";
constexpr const char* kPorts = "Only standard web ports are allowed";
constexpr const char* kCreds = "Links with embedded usernames or passwords are not allowed";

// Ports 80 and 443 are accepted with either scheme, while 0 and 8443 are not. Hosts are judged
// after they are normalized: 127.1, 2130706433 (127 x 16777216 + 1), octal 0177.0.0.1 and
// 0x7f000001 all become 127.0.0.1. A dot at the end doesn't hide a local name, and a name with no
// dot inside, such as "nas", counts as local.
TEST(WebAddress, UrlPolicyTable) {
  struct Case {
    std::string url;
    const char* refusal;  // null: accepted
  } cases[] = {
      {"https://example.com/a?b", nullptr},
      {"  http://Example.COM  ", nullptr},
      {"http://example.com:443/", nullptr},
      {"https://example.com:80/", nullptr},
      {"https://93.184.216.34/", nullptr},
      {"https://example.com:8443/", kPorts},
      {"http://example.com:0/", kPorts},
      {"ftp://example.com/", "Only web links (http/https) are allowed, not ftp:"},
      {"file:///etc/passwd", "Only web links (http/https) are allowed, not file:"},
      {"data:text/html,hi", "Only web links (http/https) are allowed, not data:"},
      {"javascript:alert(1)", "Only web links (http/https) are allowed, not javascript:"},
      {"not a url", "That isn't a valid web address"},
      {"https://user@example.com/", kCreds},
      {"https://user:pw@example.com/", kCreds},
      {"https://:pw@example.com/", kCreds},
      {"http://localhost/", kLocal},
      {"http://localhost:80/", kLocal},
      {"http://LOCALHOST./", kLocal},
      {"http://printer.local/", kLocal},
      {"http://printer.local./", kLocal},
      {"http://wiki.internal/", kLocal},
      {"http://foo.localhost/", kLocal},
      {"http://nas/", kLocal},
      {"http://router./", kLocal},
      {"http://127.0.0.1/", kPrivate},
      {"http://127.1/", kPrivate},
      {"http://2130706433/", kPrivate},
      {"http://0177.0.0.1/", kPrivate},
      {"http://0x7f000001/", kPrivate},
      {"http://0.0.0.0/", kPrivate},
      {"http://0/", kPrivate},
      {"http://192.168.1.10/", kPrivate},
      {"http://10.0.0.1/", kPrivate},
      {"http://169.254.169.254/latest/meta-data", kPrivate},
      {"http://[::ffff:127.0.0.1]/", kPrivate},
      {"http://[::ffff:7f00:1]/", kPrivate},
      {"http://[::1]/", kPrivate},
      {"http://[fe80::1]/", kPrivate},
      {"http://[2606:4700::1111]/", nullptr},
  };
  for (const auto& c : cases) {
    auto r = validate_web_url(c.url);
    if (!c.refusal) {
      EXPECT_TRUE(r.ok()) << c.url << ": " << (r.ok() ? "" : r.error().message);
    } else {
      // Ends the test at the first address wrongly accepted, since there is no error to read from
      // it.
      ASSERT_FALSE(r.ok()) << c.url;
      EXPECT_EQ(r.error().message, c.refusal) << c.url;
    }
  }
}

TEST(WebAddress, LengthLimitAndNormalizedForm) {
  // 20 characters long, so the two addresses below are filled up with 2028 and 2029 letters to
  // land exactly on the limit of 2048 and one past it.
  const std::string base = "https://example.com/";
  EXPECT_TRUE(validate_web_url(base + std::string(2048 - base.size(), 'a')).ok());
  auto long_one = validate_web_url(base + std::string(2049 - base.size(), 'a'));
  ASSERT_FALSE(long_one.ok());
  EXPECT_EQ(long_one.error().message, "URL is too long");

  // The scheme and host are lowered, the scheme's own port is dropped and an empty path becomes
  // "/".
  auto r = validate_web_url("HTTP://Example.COM:80");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->url, "http://example.com/");
  EXPECT_EQ(r->host, "example.com");
  auto q = validate_web_url("https://example.com/search?q=1#top");
  ASSERT_TRUE(q.ok());
  // The path leaves out both the query and the fragment.
  EXPECT_EQ(q->path, "/search");
}

// The name that is checked and pinned is the one libcurl sends and would look up.
TEST(WebAddress, NonAsciiHostsAreJudgedInTheirAsciiForm) {
  // Percent-encoding in a host is undone before the name is converted, so both spellings of
  // "bücher" give the same xn-- form. The sharp s keeps a form of its own and is not turned into
  // "ss". The circled and the full-width "l" become a plain one, which makes these names
  // "localhost" and "printer.local", and "näs" still has no dot once converted.
  struct Case {
    const char* url;
    const char* refusal;  // null: accepted with this host and address
    const char* host;
    const char* ascii;
  } cases[] = {
      {"https://B\u00fccher.example/x", nullptr, "xn--bcher-kva.example", "https://xn--bcher-kva.example/x"},
      {"https://stra\u00dfe.example/", nullptr, "xn--strae-oqa.example", "https://xn--strae-oqa.example/"},
      {"https://b%C3%BCcher.example/", nullptr, "xn--bcher-kva.example", "https://xn--bcher-kva.example/"},
      {"http://\u24dbocalhost/", kLocal, nullptr, nullptr},
      {"http://printer.\uff4cocal/", kLocal, nullptr, nullptr},
      {"http://n\u00e4s/", kLocal, nullptr, nullptr},
  };
  for (const auto& c : cases) {
    auto r = validate_web_url(c.url);
    if (!c.refusal) {
      ASSERT_TRUE(r.ok()) << c.url << ": " << r.error().message;
      EXPECT_EQ(r->host, c.host) << c.url;
      EXPECT_EQ(r->url, c.ascii) << c.url;
    } else {
      ASSERT_FALSE(r.ok()) << c.url;
      EXPECT_EQ(r.error().message, c.refusal) << c.url;
    }
  }
}

TEST(WebAddress, PublicAddressTables) {
  struct Case {
    const char* ip;
    bool is_public;
  } cases[] = {
      {"8.8.8.8", true},           {"0.0.0.0", false},          {"0.1.2.3", false},
      {"10.1.2.3", false},         {"100.64.0.1", false},       {"100.127.255.255", false},
      {"100.128.0.1", true},       {"127.0.0.1", false},        {"169.254.169.254", false},
      {"172.15.0.1", true},        {"172.16.0.1", false},       {"172.31.255.255", false},
      {"172.32.0.1", true},        {"192.0.0.9", false},        {"192.0.2.1", false},
      {"192.168.0.1", false},      {"198.18.0.1", false},       {"198.19.255.255", false},
      {"198.20.0.1", true},        {"198.51.100.7", false},     {"203.0.113.9", false},
      {"224.0.0.1", false},        {"240.0.0.1", false},        {"255.255.255.255", false},
      {"::", false},               {"::1", false},              {"::ffff:127.0.0.1", false},
      {"::ffff:8.8.8.8", true},    {"::ffff:10.0.0.1", false},  {"ff02::1", false},
      {"fc00::1", false},          {"fd12::1", false},          {"fe80::1", false},
      {"febf::1", false},          {"fec0::1", false},          {"64:ff9b::1.2.3.4", true},
      {"2001:db8::1", false},      {"2606:4700::1111", true},   {"[::1]", false},
      {"not-an-ip", false},
  };
  for (const auto& c : cases) EXPECT_EQ(web::is_public_ip(c.ip), c.is_public) << c.ip;
  EXPECT_FALSE(web::is_public_ipv4("127.0.0.1"));
  EXPECT_TRUE(web::is_public_ipv4("1.1.1.1"));
}

// The system reaches these IPv4 addresses through IPv6 forms that carry them.
TEST(WebAddress, IPv6FormsThatCarryAnIPv4AddressAreJudgedByItToo) {
  struct Case {
    const char* ip;
    bool is_public;
  } cases[] = {
      {"::127.0.0.1", false},                        // IPv4-compatible
      {"::10.1.2.3", false},                         //
      {"::8.8.8.8", true},                           //
      {"2002:7f00:1::", false},                      // 6to4
      {"2002:c0a8:101::1", false},                   //
      {"2002:a9fe:a9fe::1", false},                  //
      {"2002:808:808::1", true},                     //
      {"64:ff9b::7f00:1", false},                    // NAT64
      {"64:ff9b:1::a00:1", false},                   //
      {"2001:0:4136:e378:8000:63bf:80ff:fffe", false},  // Teredo, client 127.0.0.1 (stored inverted)
      {"2001:0:4136:e378:8000:63bf:3fff:fdd2", false},  // client 192.0.2.45
      {"2001:0:a00:1:8000:63bf:f7f7:f7f7", false},   // server 10.0.0.1
      {"2001:0:4136:e378:8000:63bf:f7f7:f7f7", true},   // client 8.8.8.8
      {"2001:4860:4860::8888", true},                // outside 2001::/32
  };
  for (const auto& c : cases) EXPECT_EQ(web::is_public_ip(c.ip), c.is_public) << c.ip;
  // The same rule must hold when the address arrives as a bracketed host in a link. The Teredo
  // form here leaves its middle groups zero, and its client is still 127.0.0.1.
  for (const char* url : {"http://[::127.0.0.1]/", "http://[2002:7f00:1::1]/", "http://[2001:0:4136:e378::80ff:fffe]/"}) {
    auto r = validate_web_url(url);
    ASSERT_FALSE(r.ok()) << url;
    EXPECT_EQ(r.error().message, kPrivate) << url;
    EXPECT_EQ(r.error().status, 400) << url;
  }
}

// More forms the system reaches a private address through, the blocks that
// lead nowhere public, and NAT64, which an IPv6-only network with DNS64 gives
// every IPv4-only site: each judged by what it carries.
TEST(WebAddress, TranslatedIsatapSiteLocalDiscardAndNat64Forms) {
  // An ISATAP address has 5efe just before its last 32 bits, with either 0 or 200 in the group
  // ahead, and both spellings are judged by those bits. The discard block is 100::/64, so a 1 in
  // the fourth group is already outside it. Where a NAT64 layout doesn't tell which bits hold the
  // IPv4 address, the answer is no.
  struct Case {
    const char* ip;
    bool is_public;
  } cases[] = {
      {"::ffff:0:7f00:1", false},         // IPv4-translated, 127.0.0.1
      {"::ffff:0:127.0.0.1", false},      //
      {"::ffff:0:c0a8:101", false},       // 192.168.1.1
      {"::ffff:0:808:808", true},         // 8.8.8.8
      {"2600::5efe:7f00:1", false},       // ISATAP, 127.0.0.1
      {"2600::200:5efe:7f00:1", false},   //
      {"2a00:1450::5efe:a00:1", false},   // 10.0.0.1
      {"2600::200:5efe:808:808", true},   // 8.8.8.8
      {"fec0::1", false},                 // site-local
      {"feff:ffff::1", false},            //
      {"100::1", false},                  // discard
      {"100::ffff:ffff:ffff:ffff", false},  //
      {"100:0:0:1::1", true},             // past the discard block
      {"64:ff9b::5db8:d822", true},       // NAT64, 93.184.216.34
      {"64:ff9b::93.184.216.34", true},   //
      {"64:ff9b::7f00:1", false},         // 127.0.0.1
      {"64:ff9b::a9fe:a9fe", false},      // 169.254.169.254
      {"64:ff9b:1::5db8:d822", true},     // the local-use prefix, /96
      {"64:ff9b:1::c0a8:101", false},     // 192.168.1.1
      {"64:ff9b:1:2::5db8:d822", false},  // a layout that tells nothing carried
      {"64:ff9b:0:1::5db8:d822", false},  // under the well-known prefix, not its /96
  };
  for (const auto& c : cases) EXPECT_EQ(web::is_public_ip(c.ip), c.is_public) << c.ip;
  // One or more hosts from each refused family, sent through the link check to show that it
  // applies the same tables.
  for (const char* host : {"[::ffff:0:7f00:1]", "[::ffff:0:127.0.0.1]", "[2600::5efe:7f00:1]",
                           "[2600::200:5efe:7f00:1]", "[fec0::1]", "[100::1]", "[64:ff9b::7f00:1]"}) {
    auto r = validate_web_url(std::string("http://") + host + "/");
    ASSERT_FALSE(r.ok()) << host;
    EXPECT_EQ(r.error().message, kPrivate) << host;
    EXPECT_EQ(r.error().status, 400) << host;
  }
  auto nat64 = validate_web_url("http://[64:ff9b::5db8:d822]/");
  ASSERT_TRUE(nat64.ok()) << nat64.error().message;
  platform::fake::FakeResolver resolver;
  // The resolver has no answers scripted yet, so success shows that an address written in the link
  // is used as it stands. It comes back without its brackets.
  auto to = web::resolve_public_host(*nat64, resolver, {});
  ASSERT_TRUE(to.ok()) << to.error().message;
  EXPECT_EQ(to->ip, "64:ff9b::5db8:d822");
  resolver.answer("v4only.example", {"64:ff9b::5db8:d822"});  // what DNS64 answers for it
  auto named = validate_web_url("http://v4only.example/");
  ASSERT_TRUE(named.ok());
  // The answer to a lookup is judged by what it carries too. Without that, a site with IPv4 alone
  // could not be read on such a network.
  EXPECT_TRUE(web::resolve_public_host(*named, resolver, {}).ok());
}

// Location values as servers send them: bytes beyond ASCII after the host are
// percent-encoded as browsers do; a host beyond ASCII is left for the rules.
TEST(WebAddress, RedirectReferencesAreEncodedAsBrowsersDo) {
  // Some literals are split in two because a hex escape takes in every hex digit that follows:
  // "\xB1ana" would read the first "a" as part of the number. Spaces at the ends are trimmed and a
  // tab inside is dropped, but a space inside becomes %20 and a newline or other control character
  // gives no reference. An existing %20 is left alone, not encoded twice.
  struct Case {
    std::string location;
    std::optional<std::string> reference;
  } cases[] = {
      {"http://public.example/caf\xC3\xA9", "http://public.example/caf%C3%A9"},
      {"http://ma\xC3\xB1" "ana.example/", "http://ma\xC3\xB1" "ana.example/"},
      {"//ma\xC3\xB1" "ana.example/\xC3\xBC?q=\xC3\xA4#\xC3\xB6", "//ma\xC3\xB1" "ana.example/%C3%BC?q=%C3%A4#%C3%B6"},
      {"/\xC3\xBC" "ber uns", "/%C3%BCber%20uns"},
      {"\xE6\x97\xA5\xE6\x9C\xAC", "%E6%97%A5%E6%9C%AC"},
      {"  /padded\t/path ", "/padded/path"},
      {"/a%20b", "/a%20b"},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"/x\x01", std::nullopt},
      {"/x\ny", std::nullopt},
      {"/x\x7F", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(web::redirect_reference(c.location), c.reference) << c.location;
}

TEST(WebAddress, ResolutionRefusesAHostWithAnyPrivateAddress) {
  platform::fake::FakeResolver resolver;
  // The public address comes first, so a check that stopped at the first answer would let this
  // name through.
  resolver.answer("mixed.example", {"93.184.216.34", "127.0.0.1"});
  // When every address is public, the first one given is used, here the IPv6 one.
  resolver.answer("public.example", {"2606:4700::1111", "93.184.216.34"});
  resolver.answer("empty.example", {});
  resolver.answer("sixtofour.example", {"2002:a00:1::1"});
  // Without a port in the link the scheme decides, 80 or 443; a port that is written out wins, as
  // in the http link with 443. A name with no scripted answer and one with an empty answer are
  // both reported as not found, under the lowered name.
  struct Case {
    const char* url;
    const char* refusal;
    const char* ip;
    int port;
  } cases[] = {
      {"https://mixed.example/", "mixed.example points to a private or local address, so Mavo won't read it", "", 0},
      {"https://public.example/", nullptr, "2606:4700::1111", 443},
      {"http://public.example/", nullptr, "2606:4700::1111", 80},
      {"http://public.example:443/", nullptr, "2606:4700::1111", 443},
      {"https://Missing.Example/", "Couldn't find missing.example", "", 0},
      {"https://empty.example/", "Couldn't find empty.example", "", 0},
      {"https://sixtofour.example/", "sixtofour.example points to a private or local address, so Mavo won't read it", "", 0},
      {"https://93.184.216.34/", nullptr, "93.184.216.34", 443},
  };
  for (const auto& c : cases) {
    auto url = validate_web_url(c.url);
    ASSERT_TRUE(url.ok()) << c.url;
    auto to = web::resolve_public_host(*url, resolver, {});
    if (c.refusal) {
      ASSERT_FALSE(to.ok()) << c.url;
      EXPECT_EQ(to.error().message, c.refusal) << c.url;
    } else {
      ASSERT_TRUE(to.ok()) << c.url << ": " << to.error().message;
      EXPECT_EQ(to->ip, c.ip) << c.url;
      EXPECT_EQ(to->port, c.port) << c.url;
    }
  }
  EXPECT_EQ(resolver.lookups.count("93.184.216.34"), 0u);  // literals are not looked up

  // A second lookup that changes its answer is judged afresh, and the pin
  // names the address that was checked.
  resolver.answer("rebind.example", {"93.184.216.34"});
  // Answers scripted for one name are handed out in turn, so the first lookup gets the public
  // address and the second gets this one.
  resolver.answer("rebind.example", {"10.0.0.5"});
  auto url = validate_web_url("https://rebind.example/");
  auto first = web::resolve_public_host(*url, resolver, {});
  ASSERT_TRUE(first.ok());
  // libcurl's connect-to form: host, port, then the address and port to connect to. The empty
  // second field matches any port of that host.
  EXPECT_EQ(web::pinned_connect_to(*url, *first), "rebind.example::93.184.216.34:443");
  auto second = web::resolve_public_host(*url, resolver, {});
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.error().message, "rebind.example points to a private or local address, so Mavo won't read it");
  // An IPv6 address needs brackets here, because its own colons would otherwise be taken for the
  // separators between fields.
  EXPECT_EQ(web::pinned_connect_to(*url, {"2606:4700::1111", 443}), "rebind.example::[2606:4700::1111]:443");
}

TEST(WebAddress, OpenWebOpensThroughTheOpenerUnderItsLighterRule) {
  platform::fake::FakeDesktop desktop;
  AppConfig config;
  App app(desktop, config);
  // Kept under a name because the checks below read the opener that the commands were registered
  // with.
  platform::fake::FakeServices fakes;
  app.states().manage(std::make_shared<WebState>());
  register_web_commands(app, fakes.services());
  platform::WindowSetup window;
  window.label = "companion";
  ASSERT_TRUE(desktop.create_window(window).ok());
  // Sends open_web as the companion window and turns the desktop's loop by hand until the answer
  // is in. After 100 turns without one it returns a "no answer" failure, so a lost answer fails
  // its row instead of hanging the test.
  const auto open = [&](const char* url) {
    std::optional<CallResult> answer;
    EXPECT_TRUE(app.dispatcher().invoke(Call{"open_web", json{{"url", url}}, {}, "companion"}, app,
                                        [&](CallResult r) { answer.emplace(std::move(r)); }));
    for (int i = 0; i < 100 && !answer; ++i) desktop.pump();
    return answer ? std::move(*answer) : CallResult(fail("no answer"));
  };
  // Differs from the page reader's policy: a local name and port 8080 are opened here, since the
  // link goes to the opener and is not read by the app. Links with passwords and other schemes are
  // still refused, in wording of their own. The address with shell characters must arrive as one
  // unchanged string.
  struct Case {
    const char* url;
    const char* refusal;
    const char* opened;
  } cases[] = {
      {" https://Example.com ", nullptr, "https://example.com/"},
      {"http://nas/share", nullptr, "http://nas/share"},
      {"http://localhost:8080/x", nullptr, "http://localhost:8080/x"},
      {"mailto:someone@example.com", "Only web links (http/https) can be opened", nullptr},
      {"file:///etc/passwd", "Only web links (http/https) can be opened", nullptr},
      {"https://u:p@example.com/", "Links with embedded usernames or passwords are not opened", nullptr},
      {"nonsense", "That isn't a valid web address", nullptr},
      {"https://example.com/$(reboot);`id`", nullptr, "https://example.com/$(reboot);`id`"},
  };
  for (const auto& c : cases) {
    // Emptied for each row, so that the single entry expected below can come only from this link.
    fakes.opener->opened.clear();
    auto r = open(c.url);
    if (c.refusal) {
      ASSERT_FALSE(r.ok()) << c.url;
      EXPECT_EQ(r.error().message, c.refusal) << c.url;
      // A refusal must come before the opener is reached; an error returned after opening the link
      // would fail here.
      EXPECT_TRUE(fakes.opener->opened.empty()) << c.url;
    } else {
      ASSERT_TRUE(r.ok()) << c.url << ": " << r.error().message;
      ASSERT_EQ(fakes.opener->opened.size(), 1u) << c.url;
      EXPECT_EQ(fakes.opener->opened[0], c.opened) << c.url;
    }
  }
}

}  // namespace
}  // namespace mavo::test
