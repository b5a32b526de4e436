#pragma once
// Records the addresses it was asked to open.
#include <string>
#include <vector>

#include "platform/opener.h"

namespace mavo::platform::fake {

class FakeOpener final : public Opener {
 public:
  Result<void> open_uri(const std::string& uri) override {
    opened.push_back(uri);
    return {};
  }
  std::vector<std::string> opened;
};

}  // namespace mavo::platform::fake
