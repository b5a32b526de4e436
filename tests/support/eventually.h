#pragma once
// Waits for a condition that other threads bring about, within a bound that
// holds on a heavily loaded machine.
#include <chrono>
#include <thread>

namespace mavo::test {

// Polls done() until it holds or 30 s have passed; its last answer.
template <class Done>
bool eventually(Done done) {
  for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30); std::chrono::steady_clock::now() < until;) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return done();
}

}  // namespace mavo::test
