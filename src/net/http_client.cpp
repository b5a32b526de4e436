#include "net/http_client.h"

namespace mavo {

Result<std::shared_ptr<HttpClient>> HttpClient::create() {
  static const CURLcode global = curl_global_init(CURL_GLOBAL_DEFAULT);
  if (global != CURLE_OK) return fail(curl_easy_strerror(global));
  std::shared_ptr<HttpClient> client(new HttpClient());  // private constructor
  client->m_share = curl_share_init();
  if (!client->m_share) return fail("cannot create the shared DNS and TLS cache");
  curl_share_setopt(client->m_share, CURLSHOPT_LOCKFUNC, &HttpClient::lock);
  curl_share_setopt(client->m_share, CURLSHOPT_UNLOCKFUNC, &HttpClient::unlock);
  curl_share_setopt(client->m_share, CURLSHOPT_USERDATA, client.get());
  // Connections stay in the multi handle of the thread that opened them:
  // libcurl does not support one connection cache used by concurrent threads.
  for (auto data : {CURL_LOCK_DATA_DNS, CURL_LOCK_DATA_SSL_SESSION}) {
    if (CURLSHcode rc = curl_share_setopt(client->m_share, CURLSHOPT_SHARE, data); rc != CURLSHE_OK)
      return fail(curl_share_strerror(rc));
  }
  return client;
}

HttpClient::~HttpClient() {
  if (m_share) curl_share_cleanup(m_share);
}

CurlEasy HttpClient::make_handle() const {
  CurlEasy h(curl_easy_init());
  if (!h) return h;
  curl_easy_setopt(h.get(), CURLOPT_SHARE, m_share);
  curl_easy_setopt(h.get(), CURLOPT_USERAGENT, kUserAgent);
  curl_easy_setopt(h.get(), CURLOPT_CONNECTTIMEOUT_MS, kConnectTimeoutMs);
  curl_easy_setopt(h.get(), CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h.get(), CURLOPT_NOSIGNAL, 1L);  // safe on worker threads
  curl_easy_setopt(h.get(), CURLOPT_ACCEPT_ENCODING, "");
  return h;
}

CurlMulti HttpClient::make_multi() {
  CurlMulti m(curl_multi_init());
  // A few idle connections are plenty for one thread's requests one at a time.
  if (m) curl_multi_setopt(m.get(), CURLMOPT_MAXCONNECTS, kIdleConnections);
  return m;
}

void HttpClient::lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
  static_cast<HttpClient*>(self)->m_locks[data].lock();
}
void HttpClient::unlock(CURL*, curl_lock_data data, void* self) {
  static_cast<HttpClient*>(self)->m_locks[data].unlock();
}

}  // namespace mavo
