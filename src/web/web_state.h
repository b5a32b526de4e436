#pragma once
// Page reading's shared state: running fetches by id and the robots cache.
#include <chrono>
#include <memory>

#include "net/net_state.h"
#include "platform/resolver.h"
#include "web/robots.h"

namespace mavo {

struct WebLimits {
  std::chrono::milliseconds page{12000};
  std::chrono::milliseconds robots{5000};
  std::chrono::milliseconds connect{6000};
};

struct WebState {
  RequestRegistry running;
  web::RobotsCache robots;
  std::shared_ptr<platform::Resolver> resolver;  // set by the web commands' registration
  WebLimits limits;                              // shortened by tests
  net::TestPeers peers;                          // desktop test runs only
};

}  // namespace mavo
