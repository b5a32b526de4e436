/*
 * Events come in through the callback from sink(), are appended under one mutex and wake
 * wait_for(). The readers events(), types(), text() and last() work on a copy, so a test can call
 * them while a stream is still sending. The callback keeps a bare pointer to its log, so the log
 * must outlive every sender.
 */
#pragma once
// Collects a stream's events from whatever thread sends them.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "net/transfer.h"

namespace mavo::test {

class EventLog {
 public:
  net::EventSink sink() {
    return [this](const json& e) {
      std::lock_guard lock(m_mutex);
      m_events.push_back(e);
      m_cv.notify_all();
    };
  }
  std::vector<json> events() const {
    std::lock_guard lock(m_mutex);
    return m_events;
  }
  // Runs pred with the mutex held, so pred must look only at the vector it is given; calling
  // events() from it would lock the same mutex twice.
  bool wait_for(const std::function<bool(const std::vector<json>&)>& pred, int ms = 30000) {
    std::unique_lock lock(m_mutex);
    return m_cv.wait_for(lock, std::chrono::milliseconds(ms), [&] { return pred(m_events); });
  }
  std::vector<std::string> types() const {
    std::vector<std::string> out;
    for (const auto& e : events()) out.push_back(e.at("type").get<std::string>());
    return out;
  }
  std::string text() const {
    std::string out;
    for (const auto& e : events())
      if (e.at("type") == "chunk") out += e.at("text").get<std::string>();
    return out;
  }
  // Needs at least one event, as back() on an empty vector is undefined.
  json last() const { return events().back(); }

 private:
  mutable std::mutex m_mutex;
  std::condition_variable m_cv;
  std::vector<json> m_events;
};

}  // namespace mavo::test
