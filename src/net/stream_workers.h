#pragma once
// The threads the gateway's streams run on. A stream may last for minutes, so
// it never holds one of the runtime's tasks; a thread started for each one,
// though, leaves behind what the C library keeps for every thread that ran
// (its stack, the heap it allocated from). Workers are kept instead, as many
// as streams have run at once, and one idle for a while ends. Each worker
// keeps one libcurl multi handle for its life, so the connection cache in it
// serves that worker's later requests: libcurl lets a multi handle and its
// connections be used by one thread at a time, which a worker is.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "net/http_client.h"

namespace mavo::net {

class StreamWorkers {
 public:
  // Runs on a worker; multi is that worker's own, for this job's transfers only.
  using Job = std::function<void(CURLM* multi)>;

  // A worker idle for idle_life ends, unless only `keep` are left.
  explicit StreamWorkers(std::chrono::milliseconds idle_life = std::chrono::seconds(60), std::size_t keep = 2);
  // Waits for the running jobs; queued ones still run first.
  ~StreamWorkers();
  StreamWorkers(const StreamWorkers&) = delete;
  StreamWorkers& operator=(const StreamWorkers&) = delete;

  // Any thread. Hands job to an idle worker, or to a new one when all are busy.
  void run(Job job);

  // Workers alive, and those waiting for a job.
  std::size_t threads() const;
  std::size_t idle() const;

 private:
  struct Shared;
  static void work(std::shared_ptr<Shared> shared);

  // Held by every worker too, so one that ends late never outlives it.
  std::shared_ptr<Shared> m_shared;
};

}  // namespace mavo::net
