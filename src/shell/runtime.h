#pragma once
// The task runtime: asynchronous commands run as tasks, blocking work
// (transcription, capture, name resolution) on a pool of its own.
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/thread_pool.hpp>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

namespace mavo {

class Runtime {
 public:
  Runtime() : m_tasks(task_threads()), m_blocking(4) {}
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
  asio::thread_pool& tasks() { return m_tasks; }

 private:
  static unsigned task_threads() {
    unsigned n = std::thread::hardware_concurrency();
    return n < 4 ? 4 : n;
  }
  asio::thread_pool m_tasks;
  asio::thread_pool m_blocking;
};

}  // namespace mavo
