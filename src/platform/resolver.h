#pragma once
// Host-name lookup, so that the page reader's address rules can be tested
// with scripted answers.
#include <memory>
#include <string>
#include <vector>

#include "core/result.h"

namespace mavo::platform {

class Resolver {
 public:
  virtual ~Resolver() = default;
  // Any thread; blocks. The host's addresses as numeric text (IPv6 without
  // brackets) in the system's order, or the lookup's own error text.
  virtual Result<std::vector<std::string>> resolve(const std::string& host, int port) = 0;
};

std::unique_ptr<Resolver> make_resolver();

}  // namespace mavo::platform
