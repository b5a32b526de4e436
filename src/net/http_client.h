#pragma once
// The one shared HTTP client: every easy handle it makes carries the user
// agent and connect time-out and shares one DNS cache and the TLS sessions
// (connections are not shared between threads). Safe to use from many tasks at
// once (one handle per request).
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

class HttpClient {
 public:
  static constexpr const char* kUserAgent = "Mavo/0.2.0";
  static constexpr long kConnectTimeoutMs = 10000;

  // Fails with the client's own error text.
  static Result<std::shared_ptr<HttpClient>> create();
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // A new request handle with the client's settings; the caller sets the rest.
  CurlEasy make_handle() const;

 private:
  HttpClient() = default;
  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* self);
  static void unlock(CURL*, curl_lock_data data, void* self);

  CURLSH* m_share = nullptr;
  std::array<std::mutex, CURL_LOCK_DATA_LAST> m_locks;
};

}  // namespace mavo
