/*
 * Hands a command's reply from the thread that gives it to a test blocked in wait(). The callback
 * keeps a pointer to this Answer, which must therefore outlive any reply still to come.
 */
#pragma once

// One command's answer, from whichever thread gives it.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

#include "shell/call.h"

namespace mavo::test {

struct Answer {
  std::mutex m;
  std::condition_variable cv;
  std::optional<CallResult> result;
  Respond respond() {
    return [this](CallResult r) {
      std::lock_guard lock(m);
      result.emplace(std::move(r));
      cv.notify_all();
    };
  }
  CallResult wait(int ms = 20000) {
    std::unique_lock lock(m);
    // The predicate also catches a reply that came before wait() was called.
    cv.wait_for(lock, std::chrono::milliseconds(ms), [this] { return result.has_value(); });
    return result ? std::move(*result) : CallResult(fail("no answer"));
  }
};

}  // namespace mavo::test
