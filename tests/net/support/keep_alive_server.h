#pragma once
// A keep-alive HTTP server that answers GET / with a chunked body of
// `pieces` five-byte pieces and remembers, for every request, the client port
// it came from and the key header it carried.
#include <httplib.h>

#include <chrono>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace mavo::test {

class KeepAliveServer {
 public:
  struct Seen {
    int port;
    std::string authorization;  // empty when none came
  };

  explicit KeepAliveServer(int pieces) {
    m_server.Get("/", [this, pieces](const httplib::Request& req, httplib::Response& res) {
      {
        std::lock_guard lock(m_mutex);
        m_seen.push_back({req.remote_port, req.get_header_value("Authorization")});
      }
      res.set_chunked_content_provider("text/plain", [pieces](size_t offset, httplib::DataSink& sink) {
        if (offset >= static_cast<size_t>(pieces) * 5) {
          sink.done();
          return true;
        }
        return sink.write("piece", 5);
      });
    });
    m_server.set_keep_alive_max_count(1000);  // a connection serves every request of a test
    m_server.set_tcp_nodelay(true);           // small pieces go out at once
    m_port = m_server.bind_to_any_port("127.0.0.1");
    m_thread = std::thread([this] { m_server.listen_after_bind(); });
    while (!m_server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ~KeepAliveServer() {
    m_server.stop();
    m_thread.join();
  }
  KeepAliveServer(const KeepAliveServer&) = delete;
  KeepAliveServer& operator=(const KeepAliveServer&) = delete;

  std::string url(const std::string& host = "127.0.0.1") const {
    return "http://" + host + ":" + std::to_string(m_port) + "/";
  }
  std::vector<Seen> seen() {
    std::lock_guard lock(m_mutex);
    return m_seen;
  }
  std::size_t client_ports() {
    std::set<int> ports;
    for (const auto& s : seen()) ports.insert(s.port);
    return ports.size();
  }

 private:
  httplib::Server m_server;
  int m_port = 0;
  std::thread m_thread;
  std::mutex m_mutex;
  std::vector<Seen> m_seen;
};

}  // namespace mavo::test
