#include "net/stream_workers.h"

#include <exception>
#include <thread>
#include <utility>

#include "core/log.h"

namespace mavo::net {
namespace {
// The pool a worker belongs to: a job's last reference may end the pool on
// that worker itself, which then must not wait for its own end.
thread_local const void* t_pool = nullptr;
}  // namespace

struct StreamWorkers::Shared {
  std::chrono::milliseconds idle_life;
  std::size_t keep;
  std::mutex mutex;
  std::condition_variable wake, ended;
  std::deque<Job> jobs;
  std::size_t threads = 0;  // workers not yet on their way out
  std::size_t alive = 0;    // workers whose thread still runs
  std::size_t idle = 0;
  bool stopping = false;
};

StreamWorkers::StreamWorkers(std::chrono::milliseconds idle_life, std::size_t keep)
    : m_shared(std::make_shared<Shared>()) {
  m_shared->idle_life = idle_life;
  m_shared->keep = keep;
}

StreamWorkers::~StreamWorkers() {
  std::unique_lock lock(m_shared->mutex);
  m_shared->stopping = true;
  m_shared->wake.notify_all();
  const std::size_t self = t_pool == m_shared.get() ? 1 : 0;
  m_shared->ended.wait(lock, [this, self] { return m_shared->alive == self; });
}

void StreamWorkers::run(Job job) {
  std::lock_guard lock(m_shared->mutex);
  m_shared->jobs.push_back(std::move(job));
  if (m_shared->idle >= m_shared->jobs.size()) {
    m_shared->wake.notify_one();
    return;
  }
  try {
    std::thread(&StreamWorkers::work, m_shared).detach();
  } catch (...) {
    m_shared->jobs.pop_back();  // no worker could have taken it: the lock is ours
    throw;
  }
  ++m_shared->threads;
  ++m_shared->alive;
}

std::size_t StreamWorkers::threads() const {
  std::lock_guard lock(m_shared->mutex);
  return m_shared->threads;
}

std::size_t StreamWorkers::idle() const {
  std::lock_guard lock(m_shared->mutex);
  return m_shared->idle;
}

void StreamWorkers::work(std::shared_ptr<Shared> shared) {
  t_pool = shared.get();
  CurlMulti multi = HttpClient::make_multi();
  Shared& s = *shared;
  std::unique_lock lock(s.mutex);
  for (;;) {
    if (s.jobs.empty()) {
      if (s.stopping) break;
      ++s.idle;
      const bool woken = s.wake.wait_for(lock, s.idle_life, [&s] { return !s.jobs.empty() || s.stopping; });
      --s.idle;
      if (!woken && s.threads > s.keep) break;
      continue;
    }
    Job job = std::move(s.jobs.front());
    s.jobs.pop_front();
    lock.unlock();
    try {
      job(multi.get());
    } catch (const std::exception& e) {  // jobs answer their own failures; this is the last resort
      log_error("StreamWorkers", e.what());
    }
    job = nullptr;  // what it holds goes before the worker counts as idle
    lock.lock();
  }
  --s.threads;
  lock.unlock();
  multi.reset();  // its connections close before the client they came from may go
  lock.lock();
  --s.alive;
  s.ended.notify_all();
}

}  // namespace mavo::net
