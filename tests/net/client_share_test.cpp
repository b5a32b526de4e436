// The shared client across threads. libcurl does not support one connection
// cache used by concurrent threads, so a connection stays with the thread
// (its multi handle) that opened it: that thread's later requests to the same
// place reuse it, never with an earlier request's key; many streams at once
// still each get their whole body.
#include <thread>

#include "tests/net/support/gateway_fixture.h"
#include "tests/net/support/keep_alive_server.h"

namespace mavo::test {
namespace {

TEST_F(Gateway, EachRequestOpensItsOwnConnection) {
  KeepAliveServer server(1);
  for (int i = 0; i < 2; ++i) {
    std::thread([&] {
      auto r = request(server.url());
      r.id = "req-" + std::to_string(i);
      EXPECT_EQ(text(run(r)), "piece");
    }).join();
  }
  EXPECT_EQ(server.client_ports(), 2u);
}

TEST_F(Gateway, AThreadsRequestsReuseItsConnectionsButNeverAKey) {
  const std::string key = "sk-secret-0123456789abcdef";
  store_key("openai-compatible", key, "localhost");
  KeepAliveServer server(1);
  CurlMulti multi = HttpClient::make_multi();
  auto keyed = request(server.url("localhost"), "openai-compatible");
  keyed.auth = true;
  auto plain = request(server.url("localhost"), "openai-compatible");
  auto other_host = request(server.url("127.0.0.1"), "openai-compatible");
  for (const net::HttpRequest* r : {&keyed, &plain, &other_host, &keyed})
    ASSERT_EQ(text(run(*r, multi.get())), "piece") << r->url;

  const auto seen = server.seen();
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[0].authorization, "Bearer " + key);
  EXPECT_EQ(seen[1].authorization, "") << "the reused connection carried the earlier request's key";
  EXPECT_EQ(seen[2].authorization, "");
  EXPECT_EQ(seen[3].authorization, "Bearer " + key);
  EXPECT_EQ(seen[1].port, seen[0].port) << "the connection was not reused";
  EXPECT_EQ(seen[3].port, seen[0].port);
  EXPECT_NE(seen[2].port, seen[0].port) << "another host name got the connection of the first";
}

TEST_F(Gateway, ManyConcurrentStreamsEachGetTheirWholeBody) {
  constexpr int kThreads = 24, kRounds = 4, kPieces = 20;
  KeepAliveServer server(kPieces);
  std::string whole;
  for (int i = 0; i < kPieces; ++i) whole += "piece";
  std::atomic<int> good{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < kRounds; ++round) {
        auto r = request(server.url());
        r.id = "stress-" + std::to_string(t) + "-" + std::to_string(round);
        auto events = run(r);
        if (!events.empty() && events.front()["type"] == "start" && events.back()["type"] == "end" && text(events) == whole)
          ++good;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(good.load(), kThreads * kRounds);
}

}  // namespace
}  // namespace mavo::test
