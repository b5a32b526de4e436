#pragma once
// One HTTP exchange of a streamed request on libcurl's multi interface, so
// that the wait can be cut short by a cancel from another thread.
#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json.h"
#include "net/net_state.h"

namespace mavo::net {

using Clock = std::chrono::steady_clock;
using Headers = std::vector<std::pair<std::string, std::string>>;
using EventSink = std::function<void(const json&)>;

json error_event(const std::string& kind, const std::string& message);

// The client's error text as the page may see it: every request URL left out,
// then key-like words redacted.
std::string client_error_text(std::string text, const std::vector<std::string>& urls);

// Body bytes as they arrive, for callers that keep them raw; false stops
// reading, and the exchange then ends as if the body had ended.
using RawSink = std::function<bool(std::string_view)>;

struct HopRequest {
  std::string url;
  std::string method;
  const Headers* headers = nullptr;  // already checked
  const std::string* body = nullptr;   // null: no body
  std::string key_header;              // "name: value", empty for none
  bool direct = false;                 // never through a proxy
  std::string connect_to;              // "host:port:ip:port": connect only there, no lookup
  std::string user_agent;              // empty: the client's own
  long connect_timeout_ms = 0;         // 0: the client's own
  long total_timeout_ms = 0;           // 0: none beyond the limits below
  bool any_3xx_redirects = false;      // every 3xx is handed back unread, location or not
  const RawSink* raw = nullptr;        // null: body pieces go out as chunk events
};

struct HopLimits {
  Clock::time_point head_deadline;
  std::chrono::milliseconds stall;
  std::vector<std::string> urls;  // left out of the client's error texts
};

struct HopOutcome {
  bool redirect = false;  // nothing was emitted; follow location
  int status = 0;
  std::string location;
};

class Transfer {
 public:
  // The request's own thread; the token can wake the waits from any thread
  // (one running exchange per token at a time). thread_multi: the calling
  // thread's multi handle, kept by the caller across transfers so that their
  // connections are reused (never used by two threads at once); null for one
  // of the transfer's own, whose connections end with it.
  Transfer(HttpClient& client, CancelToken& token, const EventSink& sink, CURLM* thread_multi = nullptr);
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;

  // Runs one exchange. Unless it answers a redirect, every event of the
  // request (start, chunk, end or error) has been emitted when it returns.
  HopOutcome run(const HopRequest& request, const HopLimits& limits);

 private:
  HttpClient& m_client;
  CancelToken& m_token;
  const EventSink& m_sink;
  CurlMulti m_own;  // empty when the multi handle is the thread's
  CURLM* m_multi;
};

}  // namespace mavo::net
