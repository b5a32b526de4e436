#pragma once
// The task runtime: asynchronous commands run as tasks, blocking work
// (transcription, capture, name resolution) on a pool of its own, and work
// that may last for minutes on tracked threads of its own.
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/thread_pool.hpp>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace mavo {

class Runtime {
 public:
  Runtime();
  ~Runtime() {
    m_tasks.join();
    m_blocking.join();
  }
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // Ends both pools: queued work is dropped, running work is waited for.
  void stop() {
    m_tasks.stop();
    m_blocking.stop();
    m_tasks.join();
    m_blocking.join();
  }

  void spawn(std::function<void()> task) { asio::post(m_tasks, std::move(task)); }
  void spawn_blocking(std::function<void()> work) { asio::post(m_blocking, std::move(work)); }
  // Runs task on the runtime once delay has passed; holds no thread meanwhile.
  void after(std::chrono::steady_clock::duration delay, std::function<void()> task) {
    auto timer = std::make_shared<asio::steady_timer>(m_tasks, delay);
    timer->async_wait([timer, task = std::move(task)](const std::error_code& error) {
      if (!error) task();
    });
  }
  // Any thread. Work that may last for minutes or wait on the user (a
  // download, a page fetch, a keyring prompt) gets a thread of its own, so it
  // holds none of the pools' threads; named and tracked until it ends.
  void spawn_long(std::string name, std::function<void()> work);
  // Any thread. The names of the long work still running, oldest first.
  std::vector<std::string> long_running() const;
  // Any thread. Waits until no long work runs or the deadline passes; true
  // when none is left.
  bool wait_long(std::chrono::steady_clock::time_point deadline) const;
  asio::thread_pool& tasks() { return m_tasks; }

 private:
  static unsigned task_threads() {
    unsigned n = std::thread::hardware_concurrency();
    return n < 4 ? 4 : n;
  }
  struct LongWork;  // shared with the threads, which may outlive the runtime
  asio::thread_pool m_tasks;
  asio::thread_pool m_blocking;
  std::shared_ptr<LongWork> m_long;
};

}  // namespace mavo
