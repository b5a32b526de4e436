#pragma once
// Work that may last for minutes or wait on the user (a download, a page
// fetch, a keyring prompt) runs on threads of its kind's own, so that it holds
// none of the runtime's pooled threads. Each kind has a few threads at most and
// a bounded queue behind them: a burst of calls against a service that never
// answers costs a few threads, not one a call. A thread ends as soon as its
// kind has nothing left to run, so what a burst took is given back.
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace mavo {

struct LongKind {
  const char* name;     // in the log, and in what quit still waits for
  unsigned threads;     // at most this many of the kind run at once
  std::size_t waiting;  // at most this many wait for one of them
};

class LongWork {
 public:
  LongWork();
  LongWork(const LongWork&) = delete;
  LongWork& operator=(const LongWork&) = delete;

  // Any thread. Queues work for a thread of its kind, starting one when fewer
  // than kind.threads run. False when kind.waiting already wait, or after
  // stop(): the work was not taken (it is dropped unrun). Throws when no
  // thread could be started and none of the kind runs to take it.
  [[nodiscard]] bool spawn(const LongKind& kind, std::function<void()> work);
  // Any thread. The kind names of the work running or waiting, oldest first.
  std::vector<std::string> names() const;
  // Any thread. Waits until no work runs or waits, or the deadline passes;
  // true when none is left.
  bool wait(std::chrono::steady_clock::time_point deadline) const;
  // Any thread. Threads alive for long work, of every kind.
  std::size_t threads() const;
  // Any thread. Takes no more work and drops what waits; running work (and
  // work a thread was already started for) ends by itself.
  void stop();

 private:
  struct Shared;  // held by the threads too, which may outlive this
  static void serve(std::shared_ptr<Shared> shared, std::string kind);
  std::shared_ptr<Shared> m_shared;
};

}  // namespace mavo
