#pragma once
// Scripted lookups: each host answers its queued results in turn, the last
// one again once the queue is down to it; unknown hosts are not found.
#include <deque>
#include <map>
#include <mutex>

#include "platform/resolver.h"

namespace mavo::platform::fake {

class FakeResolver final : public Resolver {
 public:
  void answer(const std::string& host, std::vector<std::string> addresses) {
    std::lock_guard lock(m_mutex);
    m_answers[host].push_back(std::move(addresses));
  }
  Result<std::vector<std::string>> resolve(const std::string& host, int) override {
    std::lock_guard lock(m_mutex);
    ++lookups[host];
    auto it = m_answers.find(host);
    if (it == m_answers.end() || it->second.empty()) return fail("Name or service not known");
    auto out = it->second.front();
    if (it->second.size() > 1) it->second.pop_front();
    return out;
  }
  std::map<std::string, int> lookups;

 private:
  std::mutex m_mutex;
  std::map<std::string, std::deque<std::vector<std::string>>> m_answers;
};

}  // namespace mavo::platform::fake
