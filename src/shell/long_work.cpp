#include "shell/long_work.h"

#include <pthread.h>

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <list>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include "core/log.h"

namespace mavo {

struct LongWork::Shared {
  struct Item {
    std::uint64_t id;
    std::function<void()> work;
  };
  struct Pool {
    std::deque<Item> queue;
    unsigned threads = 0;  // alive for this kind
    unsigned busy = 0;     // running an item
  };
  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  std::map<std::string, Pool> pools;
  std::list<std::pair<std::uint64_t, std::string>> entries;  // running or waiting, oldest first
  std::uint64_t next = 0;
  std::size_t alive = 0;
  bool stopped = false;

  void drop_entry(std::uint64_t id) {
    entries.remove_if([id](const auto& entry) { return entry.first == id; });
  }
};

LongWork::LongWork() : m_shared(std::make_shared<Shared>()) {}

bool LongWork::spawn(const LongKind& kind, std::function<void()> work) {
  std::lock_guard lock(m_shared->mutex);
  Shared& s = *m_shared;
  if (s.stopped) return false;
  Shared::Pool& pool = s.pools[kind.name];
  // Threads started that have not taken an item yet each take one of the queue.
  const std::size_t unclaimed = pool.threads - pool.busy;
  const std::size_t waiting = pool.queue.size() > unclaimed ? pool.queue.size() - unclaimed : 0;
  const bool start = pool.threads < kind.threads && pool.queue.size() >= unclaimed;
  if (!start && waiting >= kind.waiting) return false;
  const std::uint64_t id = s.next++;
  pool.queue.push_back({id, std::move(work)});
  s.entries.emplace_back(id, kind.name);
  if (!start) return true;
  try {
    std::thread(&LongWork::serve, m_shared, std::string(kind.name)).detach();
  } catch (...) {
    if (pool.threads > 0) return true;  // one of them takes it
    pool.queue.pop_back();
    s.drop_entry(id);
    throw;
  }
  ++pool.threads;
  ++s.alive;
  return true;
}

void LongWork::serve(std::shared_ptr<Shared> shared, std::string kind) {
  pthread_setname_np(pthread_self(), kind.substr(0, 15).c_str());
  Shared& s = *shared;
  std::unique_lock lock(s.mutex);
  Shared::Pool& pool = s.pools[kind];
  // The thread was started for an item, which it runs even if a stop came
  // first (a busy machine may start it late); after that, only while not stopped.
  for (bool first = true; (first || !s.stopped) && !pool.queue.empty(); first = false) {
    Shared::Item item = std::move(pool.queue.front());
    pool.queue.pop_front();
    ++pool.busy;
    lock.unlock();
    try {
      item.work();
    } catch (const std::exception& e) {
      log_error(kind, e.what());
    } catch (...) {
      log_error(kind, "unknown exception");
    }
    item.work = nullptr;  // what it holds goes before the work counts as ended
    lock.lock();
    --pool.busy;
    s.drop_entry(item.id);
    s.changed.notify_all();
  }
  --pool.threads;
  --s.alive;
  s.changed.notify_all();
}

std::vector<std::string> LongWork::names() const {
  std::lock_guard lock(m_shared->mutex);
  std::vector<std::string> names;
  for (const auto& entry : m_shared->entries) names.push_back(entry.second);
  return names;
}

bool LongWork::wait(std::chrono::steady_clock::time_point deadline) const {
  std::unique_lock lock(m_shared->mutex);
  return m_shared->changed.wait_until(lock, deadline, [this] { return m_shared->entries.empty(); });
}

std::size_t LongWork::threads() const {
  std::lock_guard lock(m_shared->mutex);
  return m_shared->alive;
}

void LongWork::stop() {
  std::deque<Shared::Item> dropped;
  {
    std::lock_guard lock(m_shared->mutex);
    m_shared->stopped = true;
    for (auto& [name, pool] : m_shared->pools) {
      // The first items are those of threads started for them that have not
      // taken them yet: that work runs; the rest only waited.
      const std::size_t started = std::min<std::size_t>(pool.threads - pool.busy, pool.queue.size());
      for (auto it = pool.queue.begin() + static_cast<std::ptrdiff_t>(started); it != pool.queue.end(); ++it) {
        m_shared->drop_entry(it->id);
        dropped.push_back(std::move(*it));
      }
      pool.queue.erase(pool.queue.begin() + static_cast<std::ptrdiff_t>(started), pool.queue.end());
    }
    m_shared->changed.notify_all();
  }
  // What the dropped work holds goes outside the lock: it may call back in.
}

}  // namespace mavo
