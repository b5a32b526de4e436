// The shared client across threads: every stream runs on its own thread, and
// libcurl does not support one connection cache used by concurrent threads, so
// a connection never passes from one request to another; many streams at once
// still each get their whole body.
#include <httplib.h>

#include <mutex>
#include <set>
#include <thread>

#include "tests/net/support/gateway_fixture.h"

namespace mavo::test {
namespace {

// A keep-alive server that remembers the client port of every request.
class KeepAliveServer {
 public:
  explicit KeepAliveServer(int pieces) {
    m_server.Get("/", [this, pieces](const httplib::Request& req, httplib::Response& res) {
      {
        std::lock_guard lock(m_mutex);
        m_ports.insert(req.remote_port);
      }
      res.set_chunked_content_provider("text/plain", [pieces](size_t offset, httplib::DataSink& sink) {
        if (offset >= static_cast<size_t>(pieces) * 5) {
          sink.done();
          return true;
        }
        return sink.write("piece", 5);
      });
    });
    m_port = m_server.bind_to_any_port("127.0.0.1");
    m_thread = std::thread([this] { m_server.listen_after_bind(); });
    while (!m_server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ~KeepAliveServer() {
    m_server.stop();
    m_thread.join();
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(m_port) + "/"; }
  std::size_t client_ports() {
    std::lock_guard lock(m_mutex);
    return m_ports.size();
  }

 private:
  httplib::Server m_server;
  int m_port = 0;
  std::thread m_thread;
  std::mutex m_mutex;
  std::set<int> m_ports;
};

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
