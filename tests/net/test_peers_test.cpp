// The local peers of desktop test runs: only an automated run has any, and a
// run without them never sends a request elsewhere or in the clear.
#include <gtest/gtest.h>

#include <optional>

#include "net/test_peers.h"
#include "net/transfer.h"

namespace mavo::net {
namespace {

// Each row looks up one host in a list of host=port entries. Letter case and a trailing dot make
// no difference, and 65535 is the highest port taken: 0, 65536, 12x and a missing number all yield
// none. Without automation even a matching entry is ignored.
TEST(TestPeers, OnlyAnAutomatedRunHasPeers) {
  struct Case {
    bool automation;
    const char* list;
    const char* host;
    std::optional<int> port;
  } cases[] = {
      {false, "en.wikipedia.org=8080", "en.wikipedia.org", std::nullopt},
      {true, "en.wikipedia.org=8080", "en.wikipedia.org", 8080},
      {true, "En.Wikipedia.ORG=8080", "en.wikipedia.org.", 8080},
      {true, "a.example=1,b.example=65535", "b.example", 65535},
      {true, "a.example=1,b.example=65535", "c.example", std::nullopt},
      {true, "a.example=0,a.example=65536,a.example=12x,a.example=,a.example", "a.example", std::nullopt},
      {true, "=5", "", std::nullopt},
      {true, "", "a.example", std::nullopt},
      {true, nullptr, "a.example", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto peers = TestPeers::for_run(c.automation, c.list);
    // Streaming a null char pointer is undefined, so the row without a list prints "(none)".
    EXPECT_EQ(peers.port_for(c.host), c.port) << c.automation << " " << (c.list ? c.list : "(none)") << " " << c.host;
  }
}

TEST(TestPeers, ARequestKeepsItsSchemeAndPinWithoutAutomation) {
  const char* list = "secure.example=8443";
  struct Case {
    bool automation;
    bool routed;
    const char* url;
    const char* connect_to;
    bool direct;
  } cases[] = {
      {false, false, "https://secure.example/v1/chat", "secure.example::93.184.216.34:443", false},
      {true, true, "http://secure.example/v1/chat", "secure.example::127.0.0.1:8443", true},
  };
  for (const auto& c : cases) {
    // Made anew for each row, because route() changes the request in place.
    HopRequest r;
    r.url = "https://secure.example/v1/chat";
    r.connect_to = "secure.example::93.184.216.34:443";
    EXPECT_EQ(TestPeers::for_run(c.automation, list).route(r, "secure.example"), c.routed) << c.automation;
    EXPECT_EQ(r.url, c.url) << c.automation;
    EXPECT_EQ(r.connect_to, c.connect_to) << c.automation;
    EXPECT_EQ(r.direct, c.direct) << c.automation;
  }
}

}  // namespace
}  // namespace mavo::net
