#pragma once
// Later launches of the program knock on the running copy. A knock that comes
// while this copy is still starting is kept and answered once both windows
// exist, so that the user's launch is never lost.
#include <mutex>

namespace mavo {

class App;

class LaunchKnocks {
 public:
  // Any thread (the instance guard's own): a later launch knocked.
  void knock();
  // Main thread, once both windows exist: answers a knock kept so far and every later one.
  void ready(App& app);

 private:
  std::mutex m_mutex;
  App* m_app = nullptr;
  bool m_waiting = false;
};

}  // namespace mavo
