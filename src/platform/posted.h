#pragma once
// Work posted to the main loop runs in the order posted. An exception in one
// piece is logged and the rest still run: none may cross into the toolkit's
// loop, where it would end the program.
#include <deque>
#include <exception>
#include <functional>

#include "core/log.h"

namespace mavo::platform {

// Main thread. Returns how many ran.
inline int run_posted(std::deque<std::function<void()>>& batch) {
  int ran = 0;
  for (auto& fn : batch) {
    ++ran;
    try {
      fn();
    } catch (const std::exception& e) {
      log_error("run_posted", e.what());
    } catch (...) {
      log_error("run_posted", "an unknown exception");
    }
  }
  return ran;
}

}  // namespace mavo::platform
