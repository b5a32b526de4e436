/*
 * Stops requests from any thread: the registry finds a token by id, and the token raises a flag
 * and breaks the wait of the multi handle it watches. The registry's lock is taken before a
 * token's, and tokens never call back into the registry, so the two cannot deadlock.
 */
#include "net/net_state.h"

namespace mavo {

void CancelToken::cancel() {
  m_cancelled.store(true);
  // The flag is already up when the wait breaks, so the woken loop sees it. The lock keeps
  // watch(nullptr) from returning while the handle is still being woken.
  std::lock_guard lock(m_mutex);
  if (m_multi) curl_multi_wakeup(m_multi);
}

void CancelToken::watch(CURLM* multi) {
  std::lock_guard lock(m_mutex);
  m_multi = multi;
}

std::shared_ptr<CancelToken> RequestRegistry::add(const std::string& id) {
  auto token = std::make_shared<CancelToken>();
  std::lock_guard lock(m_mutex);
  const auto now = Clock::now();
  prune(now);
  if (auto it = m_tombstones.find(id); it != m_tombstones.end()) {
    token->cancel();
    m_tombstones.erase(it);
  }
  m_running[id] = token;
  return token;
}

void RequestRegistry::cancel(const std::string& id) {
  std::lock_guard lock(m_mutex);
  if (auto it = m_running.find(id); it != m_running.end()) {
    it->second->cancel();
    return;
  }
  const auto now = Clock::now();
  prune(now);
  if (m_tombstones.size() >= kMaxTombstones) {
    auto oldest = m_tombstones.begin();
    for (auto it = m_tombstones.begin(); it != m_tombstones.end(); ++it)
      if (it->second < oldest->second) oldest = it;
    m_tombstones.erase(oldest);
  }
  m_tombstones[id] = now;
}

void RequestRegistry::remove(const std::string& id, const std::shared_ptr<CancelToken>& token) {
  std::lock_guard lock(m_mutex);
  // When an id was registered again, the older request's late removal must not drop the newer
  // entry.
  if (auto it = m_running.find(id); it != m_running.end() && it->second == token) m_running.erase(it);
}

bool RequestRegistry::contains(const std::string& id) const {
  std::lock_guard lock(m_mutex);
  return m_running.count(id) > 0;
}

void RequestRegistry::prune(Clock::time_point now) {
  std::erase_if(m_tombstones, [&](const auto& entry) { return now - entry.second >= m_life; });
}

}  // namespace mavo
