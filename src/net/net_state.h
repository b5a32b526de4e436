#pragma once
// Shared by the streamed gateway's tasks: the one HTTP client and the
// requests that can still be cancelled.
#include <memory>

#include "net/http_client.h"

namespace mavo {

struct NetState {
  explicit NetState(std::shared_ptr<HttpClient> c) : client(std::move(c)) {}
  std::shared_ptr<HttpClient> client;
};

}  // namespace mavo
