#include "shell/runtime.h"

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <list>
#include <mutex>
#include <utility>

#include "core/log.h"

namespace mavo {

struct Runtime::LongWork {
  mutable std::mutex mutex;
  mutable std::condition_variable ended;
  std::list<std::pair<std::uint64_t, std::string>> running;
  std::uint64_t next = 0;
};

Runtime::Runtime() : m_tasks(task_threads()), m_blocking(4), m_long(std::make_shared<LongWork>()) {}

void Runtime::spawn_long(std::string name, std::function<void()> work) {
  std::uint64_t id;
  {
    std::lock_guard lock(m_long->mutex);
    id = m_long->next++;
    m_long->running.emplace_back(id, name);
  }
  auto drop = [long_work = m_long, id] {
    std::lock_guard lock(long_work->mutex);
    long_work->running.remove_if([id](const auto& entry) { return entry.first == id; });
    long_work->ended.notify_all();
  };
  try {
    std::thread([drop, name = std::move(name), work = std::move(work)] {
      try {
        work();
      } catch (const std::exception& e) {
        log_error(name, e.what());
      }
      drop();
    }).detach();
  } catch (...) {
    drop();  // no thread: nothing runs that quit could wait for
    throw;
  }
}

std::vector<std::string> Runtime::long_running() const {
  std::lock_guard lock(m_long->mutex);
  std::vector<std::string> names;
  for (const auto& entry : m_long->running) names.push_back(entry.second);
  return names;
}

bool Runtime::wait_long(std::chrono::steady_clock::time_point deadline) const {
  std::unique_lock lock(m_long->mutex);
  return m_long->ended.wait_until(lock, deadline, [this] { return m_long->running.empty(); });
}

}  // namespace mavo
