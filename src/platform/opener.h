#pragma once
// Hands an address to the user's default application for its scheme.
#include <memory>
#include <string>

#include "core/result.h"

namespace mavo::platform {

class Opener {
 public:
  virtual ~Opener() = default;
  // Main thread. Starts the default handler with the address as one argument,
  // never through a shell.
  virtual Result<void> open_uri(const std::string& uri) = 0;
};

std::unique_ptr<Opener> make_opener();

}  // namespace mavo::platform
