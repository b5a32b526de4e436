#pragma once
// The one shared HTTP client: every easy handle it makes carries the user
// agent and connect time-out and shares one DNS cache and the TLS sessions
// (connections are not shared between threads: each stays in the multi handle
// of the thread that opened it). Safe to use from many tasks at once (one
// handle per request).
#include <curl/curl.h>

#include <array>
#include <memory>
#include <mutex>
#include <string>

#include "core/result.h"

namespace mavo {

struct CurlEasyDelete {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
using CurlEasy = std::unique_ptr<CURL, CurlEasyDelete>;

struct CurlMultiDelete {
  void operator()(CURLM* m) const { curl_multi_cleanup(m); }
};
using CurlMulti = std::unique_ptr<CURLM, CurlMultiDelete>;

class HttpClient {
 public:
  static constexpr const char* kUserAgent = "Mavo/0.2.0";
  static constexpr long kConnectTimeoutMs = 10000;
  static constexpr long kIdleConnections = 4;  // kept per multi handle

  // Fails with the client's own error text.
  static Result<std::shared_ptr<HttpClient>> create();
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // A new request handle with the client's settings; the caller sets the rest.
  CurlEasy make_handle() const;
  // A multi handle for one thread's transfers, one after the other: the idle
  // connections it keeps serve that thread's later requests to the same place.
  static CurlMulti make_multi();

 private:
  HttpClient() = default;
  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* self);
  static void unlock(CURL*, curl_lock_data data, void* self);

  CURLSH* m_share = nullptr;
  std::array<std::mutex, CURL_LOCK_DATA_LAST> m_locks;
};

}  // namespace mavo
