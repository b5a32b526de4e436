#pragma once
// Shared by the streamed gateway's tasks: the one HTTP client and the
// requests that can still be cancelled.
#include <curl/curl.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "net/http_client.h"
#include "net/stream_workers.h"
#include "net/test_peers.h"

namespace mavo {

// One-shot stop signal of a running request; wakes the transfer's wait.
class CancelToken {
 public:
  // Any thread.
  void cancel();
  bool cancelled() const { return m_cancelled.load(); }
  // The request's own thread: the wait to wake while it lasts (null to stop).
  void watch(CURLM* multi);

 private:
  std::atomic<bool> m_cancelled{false};
  std::mutex m_mutex;
  CURLM* m_multi = nullptr;
};

// Running requests by id. A cancel that arrives before its request registered
// leaves a short-lived tombstone so that the request is stopped when it does.
class RequestRegistry {
 public:
  using Clock = std::chrono::steady_clock;
  explicit RequestRegistry(Clock::duration tombstone_life = std::chrono::seconds(30)) : m_life(tombstone_life) {}

  // Registers id (replacing an older entry); the token is already cancelled
  // when a fresh tombstone waited for this id.
  std::shared_ptr<CancelToken> add(const std::string& id);
  // Cancels the running request, or leaves a tombstone for one yet to come.
  void cancel(const std::string& id);
  // Removes the entry only when it is still this request's own.
  void remove(const std::string& id, const std::shared_ptr<CancelToken>& token);
  bool contains(const std::string& id) const;

 private:
  static constexpr std::size_t kMaxTombstones = 1024;
  void prune(Clock::time_point now);

  mutable std::mutex m_mutex;
  Clock::duration m_life;
  std::map<std::string, std::shared_ptr<CancelToken>> m_running;
  std::map<std::string, Clock::time_point> m_tombstones;
};

struct NetState {
  explicit NetState(std::shared_ptr<HttpClient> c, net::TestPeers p = {}) : client(std::move(c)), peers(std::move(p)) {}
  std::shared_ptr<HttpClient> client;
  const net::TestPeers peers;  // desktop test runs only
  RequestRegistry requests;
  // How long a started body may go without a piece; shortened by tests.
  std::atomic<std::chrono::milliseconds::rep> stall_limit_ms{300000};
  // Last: it waits for running streams, which use the rest.
  net::StreamWorkers streams;
};

}  // namespace mavo
