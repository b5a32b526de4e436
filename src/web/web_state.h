#pragma once
#include <mutex>

namespace mavo {
// Running page fetches and the robots.txt cache arrive with page reading; both empty at start.
struct WebState {
  std::mutex mutex;
};
}  // namespace mavo
