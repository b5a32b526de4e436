#pragma once
// A scripted HTTP peer on 127.0.0.1 for gateway tests: raw sockets, so a
// handler can stall, drip bytes or answer anything at all.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace mavo::test {

struct SeenRequest {
  std::string method;
  std::string target;
  std::map<std::string, std::string> headers;  // names lower-cased
  std::string body;
};

class Peer;

// One accepted connection, handed to the handler after its request was read.
class PeerConnection {
 public:
  PeerConnection(Peer& peer, int fd) : m_peer(peer), m_fd(fd) {}
  void send(const std::string& bytes);
  // A head without a length: the body runs until the connection closes.
  void send_head(int status, const std::vector<std::pair<std::string, std::string>>& headers = {});
  // Sleeps up to ms, less when the peer is being shut down.
  void pause(int ms);

 private:
  Peer& m_peer;
  int m_fd;
};

class Peer {
 public:
  using Handler = std::function<void(PeerConnection&, const SeenRequest&)>;
  explicit Peer(Handler handler);
  ~Peer();
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;

  int port() const { return m_port; }
  std::string url(const std::string& host, const std::string& path = "/") const;
  std::vector<SeenRequest> seen() const;
  int connections() const { return m_connections.load(); }
  bool stopping() const { return m_stop.load(); }
  void wait_stop(int ms);

 private:
  void accept_loop();
  void serve(int fd);

  Handler m_handler;
  int m_listen = -1;
  int m_port = 0;
  std::atomic<bool> m_stop{false};
  std::atomic<int> m_connections{0};
  mutable std::mutex m_mutex;
  std::condition_variable m_cv;
  std::vector<SeenRequest> m_seen;
  std::vector<std::thread> m_threads;
  std::thread m_acceptor;
};

}  // namespace mavo::test
