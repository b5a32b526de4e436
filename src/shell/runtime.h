#pragma once
// The task runtime: asynchronous commands run as tasks, blocking work
// (transcription, capture, name resolution) on a pool of its own, and work
// that may last for minutes on the few tracked threads of its kind.
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/thread_pool.hpp>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "shell/long_work.h"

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
  // Long work that waits is dropped too; what runs ends by itself.
  void stop() {
    m_long.stop();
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
  // download, a page fetch, a keyring prompt) runs on a thread of its kind
  // (see LongWork), so it holds none of the pools' threads. False: the kind's
  // queue is full (or the runtime stopped) and the work was dropped unrun.
  [[nodiscard]] bool spawn_long(const LongKind& kind, std::function<void()> work) {
    return m_long.spawn(kind, std::move(work));
  }
  // Any thread. The kind names of the long work running or waiting, oldest first.
  std::vector<std::string> long_running() const { return m_long.names(); }
  // Any thread. Waits until no long work runs or waits, or the deadline
  // passes; true when none is left.
  bool wait_long(std::chrono::steady_clock::time_point deadline) const { return m_long.wait(deadline); }
  // Any thread. Long work that waits is dropped and no more is taken; what
  // runs ends by itself.
  void stop_long() { m_long.stop(); }
  // Any thread. Threads alive for long work.
  std::size_t long_threads() const { return m_long.threads(); }
  asio::thread_pool& tasks() { return m_tasks; }

 private:
  static unsigned task_threads() {
    unsigned n = std::thread::hardware_concurrency();
    return n < 4 ? 4 : n;
  }
  asio::thread_pool m_tasks;
  asio::thread_pool m_blocking;
  LongWork m_long;
};

}  // namespace mavo
