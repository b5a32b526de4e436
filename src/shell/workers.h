#pragma once
// The long-lived threads of the areas (the speech worker, the foreground hook,
// the task runtime), stopped in the order they were added when Mavo quits.
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace mavo {

class Workers {
 public:
  // Any thread. stop must return once its worker has ended.
  void add(std::string name, std::function<void()> stop) {
    std::lock_guard lock(m_mutex);
    m_workers.emplace_back(std::move(name), std::move(stop));
  }
  // Runs every stop once, in order; a worker added later is stopped by the next call.
  void stop_all() {
    std::vector<std::pair<std::string, std::function<void()>>> workers;
    {
      std::lock_guard lock(m_mutex);
      workers.swap(m_workers);
    }
    for (auto& [name, stop] : workers) stop();
  }

 private:
  std::mutex m_mutex;
  std::vector<std::pair<std::string, std::function<void()>>> m_workers;
};

}  // namespace mavo
